// Where the website's view goes, and what the address bar hands the core.
import type { BrowserBounds } from "./browser_commands";

// The page's own box for the view, in whole pixels inside it; none while the box has no area (the
// view is then kept hidden).
export function bounds_of(box: { left: number; top: number; width: number; height: number }): BrowserBounds | null {
  const x = Math.max(0, Math.round(box.left));
  const y = Math.max(0, Math.round(box.top));
  const width = Math.floor(box.left + box.width) - x;
  const height = Math.floor(box.top + box.height) - y;
  return width > 0 && height > 0 ? { x, y, width, height } : null;
}

// What a person typed, as the address to open: a bare host name is taken as an https address;
// anything with a scheme goes to the core as typed, which judges it.
export function address_of(typed: string): string {
  const text = typed.trim();
  if (/^localhost(:\d+)?([/?#].*)?$/i.test(text)) return `https://${text}`;
  if (text === "" || /^[a-z][a-z0-9+.-]*:/i.test(text)) return text;
  return /^[^\s/?#:]+\.[^\s/?#:]+(:\d+)?([/?#].*)?$/.test(text) ? `https://${text}` : text;
}

// The host the person is talking to, for the line under the address bar.
export function host_of(url: string | undefined): string | null {
  try {
    return url ? new URL(url).host || null : null;
  } catch {
    return null;
  }
}
