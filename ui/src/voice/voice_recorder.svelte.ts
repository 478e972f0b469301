// Recording a voice note in the page: the microphone (which the main window may use) through a
// media recorder, a preview of what was recorded, and the file handed to the composer's uploads.
import { failure_text } from "../commands/bridge";
import { microphone_failure_text } from "./microphone_failure";
import { repaired_recording } from "./recording_repair";
import { elapsed_text, no_voice_format_text, voice_format, type VoiceFormat } from "./voice_format";

export const cannot_record_text = "The voice note could not be recorded: ";

export type VoicePhase = "idle" | "recording" | "preview";

// A recorded voice note, with the preparation the core applies before it is posted.
export interface VoiceNote {
  file: File;
  preparation: string;
}

export class VoiceRecorder {
  phase = $state<VoicePhase>("idle");
  seconds = $state(0);
  preview = $state("");
  failure = $state("");
  #recorder: MediaRecorder | null = null;
  #timer: ReturnType<typeof setInterval> | undefined;
  #note: VoiceNote | null = null;
  // Counts the recordings begun and thrown away, so that one thrown away (the composer closed
  // while it ran, say) neither starts late nor turns into a preview when it stops.
  #take = 0;

  get elapsed(): string {
    return elapsed_text(this.seconds);
  }

  async start(): Promise<void> {
    this.failure = "";
    const format = typeof MediaRecorder === "undefined" ? null : voice_format((mime) => MediaRecorder.isTypeSupported(mime));
    if (!format || !navigator.mediaDevices?.getUserMedia) {
      this.failure = no_voice_format_text;
      return;
    }
    const take = ++this.#take;
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch (failure) {
      if (take === this.#take) this.failure = microphone_failure_text(failure);
      return;
    }
    const release = (): void => stream.getTracks().forEach((track) => track.stop());
    if (take !== this.#take) return release();
    const pieces: Blob[] = [];
    let recorder: MediaRecorder;
    try {
      recorder = new MediaRecorder(stream, { mimeType: format.mime });
      recorder.ondataavailable = (event) => event.data.size && pieces.push(event.data);
      recorder.onstop = () => {
        release();
        if (take === this.#take) void this.#recorded(take, format, pieces);
      };
      recorder.start(1000);
    } catch (failure) {
      // The microphone is let go at once, not held by a recording that never began.
      release();
      this.failure = `${cannot_record_text}${failure_text(failure)}`;
      return;
    }
    this.#recorder = recorder;
    this.seconds = 0;
    const began = Date.now();
    this.#timer = setInterval(() => (this.seconds = (Date.now() - began) / 1000), 250);
    this.phase = "recording";
  }

  stop(): void {
    clearInterval(this.#timer);
    this.#recorder?.stop();
    this.#recorder = null;
  }

  async #recorded(take: number, format: VoiceFormat, pieces: Blob[]): Promise<void> {
    const type = format.mime.split(";")[0];
    const recorded = new Blob(pieces, { type });
    const blob =
      format.mime === "audio/mp4" ? new Blob([repaired_recording(new Uint8Array(await recorded.arrayBuffer()))], { type }) : recorded;
    if (take !== this.#take) return;
    const stamp = new Date().toISOString().slice(0, 19).replace(/[:T]/g, "-");
    this.#note = { file: new File([blob], `Voice note ${stamp}.${format.extension}`, { type }), preparation: format.preparation };
    this.preview = URL.createObjectURL(blob);
    this.phase = "preview";
  }

  // The note to send, once; the recorder is empty again.
  take(): VoiceNote | null {
    const note = this.#note;
    this.discard();
    return note;
  }

  // Throws away the note, or the recording under way, microphone released.
  discard(): void {
    this.#take++;
    this.stop();
    if (this.preview) URL.revokeObjectURL(this.preview);
    this.preview = "";
    this.#note = null;
    this.phase = "idle";
  }
}
