// Recording a voice note in the page: the microphone (which the main window may use) through a
// media recorder, a preview of what was recorded, and the file handed to the composer's uploads.
import { elapsed_text, no_voice_format_text, voice_format, type VoiceFormat } from "./voice_format";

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
  #format: VoiceFormat | null = null;
  #pieces: Blob[] = [];
  #timer: ReturnType<typeof setInterval> | undefined;
  #note: VoiceNote | null = null;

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
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch (failure) {
      this.failure = `The microphone could not be used: ${failure instanceof Error ? failure.message : String(failure)}`;
      return;
    }
    this.#format = format;
    this.#pieces = [];
    const recorder = new MediaRecorder(stream, { mimeType: format.mime });
    recorder.ondataavailable = (event) => event.data.size && this.#pieces.push(event.data);
    recorder.onstop = () => {
      stream.getTracks().forEach((track) => track.stop());
      this.#recorded();
    };
    this.#recorder = recorder;
    recorder.start(1000);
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

  #recorded(): void {
    const format = this.#format!;
    const blob = new Blob(this.#pieces, { type: format.mime.split(";")[0] });
    const stamp = new Date().toISOString().slice(0, 19).replace(/[:T]/g, "-");
    this.#note = { file: new File([blob], `Voice note ${stamp}.${format.extension}`, { type: blob.type }), preparation: format.preparation };
    this.preview = URL.createObjectURL(blob);
    this.phase = "preview";
  }

  // The note to send, once; the recorder is empty again.
  take(): VoiceNote | null {
    const note = this.#note;
    this.discard();
    return note;
  }

  discard(): void {
    if (this.phase === "recording") this.stop();
    if (this.preview) URL.revokeObjectURL(this.preview);
    this.preview = "";
    this.#note = null;
    this.phase = "idle";
  }
}
