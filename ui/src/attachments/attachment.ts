// A file posted with a message: where the relay keeps it and what the page needs to show it
// before its bytes arrive. It travels in the message as a NIP-92 "imeta" tag.
import type { Event } from "../shared/nostr";

export interface Attachment {
  url: string;
  mime: string;
  size?: number;
  sha256?: string;
  name?: string;
  width?: number;
  height?: number;
}

export type AttachmentKind = "image" | "video" | "audio" | "file";

export function attachment_kind(mime: string): AttachmentKind {
  const family = mime.split("/")[0];
  return family === "image" || family === "video" || family === "audio" ? family : "file";
}

export function imeta_tag(attachment: Attachment): string[] {
  const tag = ["imeta", `url ${attachment.url}`, `m ${attachment.mime}`];
  if (attachment.sha256) tag.push(`x ${attachment.sha256}`);
  if (attachment.size !== undefined) tag.push(`size ${attachment.size}`);
  if (attachment.width && attachment.height) tag.push(`dim ${attachment.width}x${attachment.height}`);
  if (attachment.name) tag.push(`name ${attachment.name}`);
  return tag;
}

function whole_number(text: string | undefined): number | undefined {
  return text !== undefined && /^\d{1,15}$/.test(text) ? Number(text) : undefined;
}

// The attachments an event names; an "imeta" without an https url is left out.
export function attachments_of(event: Pick<Event, "tags">): Attachment[] {
  const found: Attachment[] = [];
  for (const tag of event.tags) {
    if (tag[0] !== "imeta") continue;
    const fields = new Map<string, string>();
    for (const entry of tag.slice(1)) {
      const space = entry.indexOf(" ");
      if (space > 0 && !fields.has(entry.slice(0, space))) fields.set(entry.slice(0, space), entry.slice(space + 1));
    }
    const url = fields.get("url");
    if (!url?.startsWith("https://")) continue;
    const [width, height] = (fields.get("dim") ?? "").split("x").map((part) => whole_number(part));
    found.push({
      url,
      mime: fields.get("m") ?? "application/octet-stream",
      size: whole_number(fields.get("size")),
      sha256: fields.get("x"),
      name: fields.get("name"),
      ...(width && height ? { width, height } : {}),
    });
  }
  return found;
}

// The address under which the core serves a relay's file to the page with the person's rights.
export function local_media_url(url: string): string {
  return `zuvo-media://localhost/${encodeURIComponent(url)}`;
}

// The name a file is saved under: its own, else the last part of its address.
export function file_name_of(attachment: Attachment): string {
  return attachment.name || attachment.url.slice(attachment.url.lastIndexOf("/") + 1);
}

// The box an image is drawn in, kept before it loads: its own size, made smaller to fit.
export function fitted_size(
  width: number,
  height: number,
  bounds = { width: 360, height: 280 },
): { width: number; height: number } {
  const scale = Math.min(1, bounds.width / width, bounds.height / height);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

export function size_text(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}
