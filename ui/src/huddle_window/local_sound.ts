// The person's microphone in the huddle window: captured from the chosen device, silenced while
// muted, and measured for the input level the window shows.
export type LevelListener = (level: number) => void;

// Root mean square of the samples around their middle, scaled so that speech fills the meter.
export function level_of(samples: Uint8Array): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (const sample of samples) {
    const centred = (sample - 128) / 128;
    sum += centred * centred;
  }
  return Math.min(1, Math.sqrt(sum / samples.length) * 4);
}

export class LocalSound {
  track: MediaStreamTrack | null = null;
  #stream: MediaStream | null = null;
  #context: AudioContext | null = null;
  #timer: ReturnType<typeof setInterval> | undefined;
  #muted = false;

  constructor(private readonly onlevel: LevelListener) {}

  // Captures the device (an empty id: the desktop's default); the failure's text when it cannot.
  async capture(device: string): Promise<string | null> {
    this.stop();
    const media = navigator.mediaDevices;
    if (!media?.getUserMedia) return "This window cannot reach the microphone.";
    try {
      this.#stream = await media.getUserMedia({
        audio: device ? { deviceId: { exact: device }, echoCancellation: true, noiseSuppression: true } : { echoCancellation: true, noiseSuppression: true },
      });
    } catch (failure) {
      return failure instanceof Error ? `${failure.name}: ${failure.message}` : String(failure);
    }
    this.track = this.#stream.getAudioTracks()[0] ?? null;
    if (this.track) this.track.enabled = !this.#muted;
    this.#measure(this.#stream);
    return null;
  }

  set muted(muted: boolean) {
    this.#muted = muted;
    if (this.track) this.track.enabled = !muted;
  }

  #measure(stream: MediaStream): void {
    if (typeof AudioContext === "undefined") return;
    this.#context = new AudioContext();
    const analyser = this.#context.createAnalyser();
    analyser.fftSize = 512;
    this.#context.createMediaStreamSource(stream).connect(analyser);
    const samples = new Uint8Array(analyser.fftSize);
    this.#timer = setInterval(() => {
      analyser.getByteTimeDomainData(samples);
      this.onlevel(this.#muted ? 0 : level_of(samples));
    }, 100);
  }

  stop(): void {
    clearInterval(this.#timer);
    this.#timer = undefined;
    void this.#context?.close().catch(() => undefined);
    this.#context = null;
    this.#stream?.getTracks().forEach((track) => track.stop());
    this.#stream = null;
    this.track = null;
    this.onlevel(0);
  }
}
