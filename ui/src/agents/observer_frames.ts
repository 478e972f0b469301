// Observer frames as the agent's page lists them: newest first, each once, and only so many.
import type { ObserverFrame } from "./agent_commands";

export const shown_frames = 200;

export function add_frames(kept: ObserverFrame[], added: ObserverFrame[], limit = shown_frames): ObserverFrame[] {
  const by_id = new Map(kept.map((frame) => [frame.id, frame]));
  for (const frame of added) if (!by_id.has(frame.id)) by_id.set(frame.id, frame);
  return [...by_id.values()]
    .sort((a, b) => b.createdAt - a.createdAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
    .slice(0, limit);
}

// A frame's plaintext is one JSON value; an object or array is shown laid out, the rest as it is.
export function frame_text(plaintext: string): string {
  try {
    const value: unknown = JSON.parse(plaintext);
    if (typeof value === "string") return value;
    return typeof value === "object" && value !== null ? JSON.stringify(value, null, 2) : plaintext;
  } catch {
    return plaintext;
  }
}

export function format_bytes(bytes: number): string {
  const units = ["bytes", "KB", "MB", "GB"];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${value} ${units[0]}` : `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
}
