// Sending one file to the community's relay through the core: the bytes go to the core in
// pieces, each after the one before is answered, and the core then sends the whole file to the
// relay, telling its progress. A cancel at any point ends the upload in the core too.
import { commands, type UploadProgress } from "../commands/commands";
import { open_channel } from "../commands/bridge";
import { ensure_accepted } from "../messages/publish";
import type { Attachment } from "./attachment";

export const piece_size = 65536;
export const cancelled_text = "Upload cancelled";
export const no_address_text = "The relay did not say where it keeps the file.";

export interface UploadWatch {
  // Bytes handed to the core so far.
  read?: (bytes: number) => void;
  // The core's progress in sending the file to the relay.
  sent?: (progress: UploadProgress) => void;
  cancelled: () => boolean;
}

export interface FileToSend {
  name: string;
  size: number;
  type: string;
  slice(start: number, end: number): Blob;
}

// Only letters, digits and "-": the core's rule for an upload's id.
export function new_upload_id(): string {
  return crypto.randomUUID();
}

async function piece_bytes(file: FileToSend, offset: number): Promise<Uint8Array> {
  return new Uint8Array(await file.slice(offset, Math.min(offset + piece_size, file.size)).arrayBuffer());
}

// Where the relay keeps the file, from its answer to the upload.
export function stored_attachment(body: string, file: FileToSend): Omit<Attachment, "width" | "height"> {
  let described: { url?: unknown; sha256?: unknown; size?: unknown; type?: unknown } = {};
  try {
    described = JSON.parse(body);
  } catch {
    throw new Error(no_address_text);
  }
  if (typeof described.url !== "string" || !described.url.startsWith("https://")) throw new Error(no_address_text);
  return {
    url: described.url,
    mime: typeof described.type === "string" && described.type ? described.type : file.type || "application/octet-stream",
    size: typeof described.size === "number" ? described.size : file.size,
    sha256: typeof described.sha256 === "string" ? described.sha256 : undefined,
    name: file.name,
  };
}

export async function upload_file(
  community: string,
  file: FileToSend,
  watch: UploadWatch,
  id = new_upload_id(),
  preparation?: string,
): Promise<Omit<Attachment, "width" | "height">> {
  const stop_if_cancelled = (): void => {
    if (watch.cancelled()) throw new Error(cancelled_text);
  };
  await commands.relay_upload_begin(id, file.size);
  for (let offset = 0; offset < file.size; offset += piece_size) {
    stop_if_cancelled();
    const bytes = await piece_bytes(file, offset);
    await commands.relay_upload_chunk(id, offset, bytes);
    watch.read?.(offset + bytes.length);
  }
  stop_if_cancelled();
  const progress = open_channel<UploadProgress>((event) => watch.sent?.(event));
  try {
    const answer = ensure_accepted(await commands.relay_upload(community, id, file.type || "application/octet-stream", progress, preparation));
    return stored_attachment(answer.body, file);
  } finally {
    progress.close();
  }
}

export function cancel_upload(id: string): Promise<null> {
  return commands.relay_upload_cancel(id);
}
