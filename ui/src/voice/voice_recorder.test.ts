import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cannot_record_text, VoiceRecorder } from "./voice_recorder.svelte";

// A microphone whose track says whether it was let go, and a recorder that hands over its bytes
// when stopped, as the web engine's do; `refuse_start` makes starting fail.
let released: boolean[] = [];
let refuse_start = false;
let granted: (() => void) | null = null;

class FakeRecorder {
  static isTypeSupported = (mime: string) => mime === "audio/mp4";
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  start(): void {
    if (refuse_start) throw new Error("The MediaRecorder is unsupported on this platform");
  }
  stop(): void {
    setTimeout(() => {
      this.ondataavailable?.({ data: new Blob([new Uint8Array([1, 2, 3])]) });
      this.onstop?.();
    });
  }
}

function microphone(): MediaStream {
  const index = released.push(false) - 1;
  return { getTracks: () => [{ stop: () => (released[index] = true) }] } as unknown as MediaStream;
}

beforeEach(() => {
  released = [];
  refuse_start = false;
  granted = null;
  vi.stubGlobal("MediaRecorder", FakeRecorder);
  vi.stubGlobal("navigator", {
    mediaDevices: {
      // The permission is decided when the test says so, or at once.
      getUserMedia: () => new Promise<MediaStream>((resolve) => (granted = () => resolve(microphone()))),
    },
  });
});

afterEach(() => vi.unstubAllGlobals());

async function started(recorder: VoiceRecorder): Promise<void> {
  const starting = recorder.start();
  granted!();
  await starting;
}

describe("VoiceRecorder", () => {
  it("turns a stopped recording into a note to preview, the microphone let go", async () => {
    const recorder = new VoiceRecorder();
    await started(recorder);
    expect(recorder.phase).toBe("recording");
    recorder.stop();
    await vi.waitFor(() => expect(recorder.phase).toBe("preview"));
    expect(released).toEqual([true]);
    expect(recorder.preview).toMatch(/^blob:/);
    const note = recorder.take()!;
    expect(note.preparation).toBe("voice:mov");
    expect(note.file.name).toMatch(/^Voice note .*\.m4a$/);
    expect([...new Uint8Array(await note.file.arrayBuffer())]).toEqual([1, 2, 3]);
    expect(recorder.phase).toBe("idle");
  });

  it("throws away a recording discarded while it runs: no preview comes of it", async () => {
    const recorder = new VoiceRecorder();
    await started(recorder);
    recorder.discard();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(recorder.phase).toBe("idle");
    expect(recorder.take()).toBeNull();
    expect(released).toEqual([true]);
  });

  it("lets go a microphone granted after the recording was discarded", async () => {
    const recorder = new VoiceRecorder();
    const starting = recorder.start();
    recorder.discard();
    granted!();
    await starting;
    expect(recorder.phase).toBe("idle");
    expect(released).toEqual([true]);
  });

  it("says why when recording cannot begin, and lets the microphone go", async () => {
    refuse_start = true;
    const recorder = new VoiceRecorder();
    await started(recorder);
    expect(recorder.phase).toBe("idle");
    expect(recorder.failure).toBe(`${cannot_record_text}The MediaRecorder is unsupported on this platform`);
    expect(released).toEqual([true]);
  });
});
