// The person's microphone and speaker for huddles: the devices the page can see and the choice,
// kept in the page's storage. An empty id is the desktop's default device.
import { page_store, read_json, write_json, type KeyValueStore } from "../shared/page_storage";
import type { AudioDevice, AudioSettings } from "./huddle_view";

export interface AudioChoice {
  input: string;
  output: string;
}

const choice_key = "zuvo.audio";
const default_device: AudioDevice = { id: "", label: "Default" };

export function stored_choice(store: KeyValueStore = page_store()): AudioChoice {
  const stored = read_json<Partial<AudioChoice>>(store, choice_key, {});
  return {
    input: typeof stored.input === "string" ? stored.input : "",
    output: typeof stored.output === "string" ? stored.output : "",
  };
}

export function store_choice(choice: AudioChoice, store: KeyValueStore = page_store()): void {
  write_json(store, choice_key, choice);
}

// The devices of one kind, the default first; a device without a label (the page has not been
// allowed the microphone yet) is named by its place.
export function devices_of(found: Pick<MediaDeviceInfo, "deviceId" | "kind" | "label">[], kind: MediaDeviceKind): AudioDevice[] {
  const listed = found
    .filter((device) => device.kind === kind && device.deviceId && device.deviceId !== "default")
    .map((device, place) => ({
      id: device.deviceId.slice(0, 4096),
      label: (device.label || `${kind === "audioinput" ? "Microphone" : "Speaker"} ${place + 1}`).slice(0, 4096),
    }));
  return [default_device, ...listed.slice(0, 127)];
}

export function output_choice_supported(): boolean {
  return typeof HTMLMediaElement !== "undefined" && "setSinkId" in HTMLMediaElement.prototype;
}

// What the huddle window shows of the sound: the devices and the choice.
export async function read_audio_settings(choice: AudioChoice): Promise<AudioSettings> {
  const base = { input: choice.input, output: choice.output, outputSupported: output_choice_supported(), loading: false, busy: false };
  const media = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
  if (!media?.enumerateDevices) {
    return { ...base, inputs: [default_device], outputs: [default_device], error: "This window cannot reach sound devices." };
  }
  try {
    const found = await media.enumerateDevices();
    return { ...base, inputs: devices_of(found, "audioinput"), outputs: devices_of(found, "audiooutput"), error: null };
  } catch (failure) {
    return { ...base, inputs: [default_device], outputs: [default_device], error: String(failure).slice(0, 8192) };
  }
}
