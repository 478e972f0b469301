// The files a person is adding to the message being written: each one's upload, its progress
// and its cancel, and the finished attachments that go with the message when it is sent.
import { failure_text } from "../commands/bridge";
import type { Attachment } from "./attachment";
import { cancel_upload, cancelled_text, new_upload_id, upload_file } from "./upload";

export type UploadPhase = "reading" | "sending" | "done" | "failed";

// The pixel size of an image file, read by the page before it is sent.
function image_size(preview: string): Promise<{ width: number; height: number } | undefined> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image.naturalWidth ? { width: image.naturalWidth, height: image.naturalHeight } : undefined);
    image.onerror = () => resolve(undefined);
    image.src = preview;
  });
}

export class PendingUpload {
  readonly id = new_upload_id();
  readonly name: string;
  readonly size: number;
  readonly preview: string | undefined;
  phase = $state<UploadPhase>("reading");
  fraction = $state(0);
  failure = $state("");
  attachment = $state<Attachment | undefined>(undefined);
  #cancelled = false;

  // A preparation has the core convert the file first; a voice note is then posted as sound.
  constructor(community: string, file: File, readonly preparation?: string) {
    this.name = file.name || "pasted file";
    this.size = file.size;
    this.preview = file.type.startsWith("image/") ? URL.createObjectURL(file) : undefined;
    void this.#run(community, file);
  }

  async #run(community: string, file: File): Promise<void> {
    const pixels = this.preview ? image_size(this.preview) : Promise.resolve(undefined);
    try {
      const stored = await upload_file(community, file, {
        read: (bytes) => (this.fraction = bytes / Math.max(file.size, 1)),
        sent: (progress) => {
          this.phase = "sending";
          this.fraction = progress.sent / Math.max(progress.total, 1);
        },
        cancelled: () => this.#cancelled,
      }, this.id, this.preparation);
      const voice = this.preparation?.startsWith("voice:") ? { mime: "audio/mp4" } : {};
      this.attachment = { ...stored, ...voice, ...(await pixels) };
      this.phase = "done";
      this.fraction = 1;
    } catch (failure) {
      if (this.#cancelled) return;
      this.phase = "failed";
      this.failure = failure_text(failure);
    }
  }

  cancel(): void {
    this.#cancelled = true;
    this.failure = cancelled_text;
    void cancel_upload(this.id).catch(() => undefined);
    this.release();
  }

  release(): void {
    if (this.preview) URL.revokeObjectURL(this.preview);
  }
}

export class ComposerUploads {
  list = $state<PendingUpload[]>([]);
  readonly busy = $derived(this.list.some((upload) => upload.phase === "reading" || upload.phase === "sending"));
  readonly ready = $derived(this.list.flatMap((upload) => (upload.attachment ? [upload.attachment] : [])));

  add(community: string, files: Iterable<File>, preparation?: string): void {
    for (const file of files) this.list.push(new PendingUpload(community, file, preparation));
  }

  remove(upload: PendingUpload): void {
    if (upload.phase === "reading" || upload.phase === "sending") upload.cancel();
    else upload.release();
    this.list = this.list.filter((entry) => entry !== upload);
  }

  // The attachments, handed over to the message that is sent; the tray starts empty again.
  take(): Attachment[] {
    const taken = this.ready;
    for (const upload of this.list) upload.release();
    this.list = [];
    return taken;
  }
}
