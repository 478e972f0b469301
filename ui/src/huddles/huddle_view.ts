// What the main window's page tells the huddle window, through the core, and what the huddle
// window answers. The core checks a view against fixed limits and hands it on unchanged.

export type HuddlePhase = "incoming" | "connecting" | "connected" | "leaving";

export interface Person {
  key: string;
  name: string;
  picture: string | null;
  own: boolean;
  level: number;
}

export interface VideoAccess {
  url: string;
  token: string;
  generation?: number;
}

export interface AudioDevice {
  id: string;
  label: string;
}

export interface AudioSettings {
  inputs: AudioDevice[];
  outputs: AudioDevice[];
  input: string;
  output: string;
  outputSupported: boolean;
  loading: boolean;
  busy: boolean;
  error: string | null;
}

// An instruction for the huddle window's sound, told apart from the last one by its `seq`.
export interface AudioCommand {
  seq: number;
  kind: "input" | "output" | "refresh";
  id?: string;
}

export interface HuddleView {
  id: string;
  title: string;
  phase: HuddlePhase;
  error: string | null;
  muted: boolean;
  level: number;
  dark: boolean;
  participants: Person[];
  audioSettings: AudioSettings | null;
  discussion: null;
  discussionOpen: boolean;
  video: VideoAccess | null;
  audioCommand: AudioCommand | null;
}

export type HuddleAction =
  | "openLink"
  | "join"
  | "decline"
  | "refreshAudio"
  | "inputDevice"
  | "outputDevice"
  | "mute"
  | "leave"
  | "minimize"
  | "thread"
  | "send"
  | "older"
  | "retry"
  | "retryMessage"
  | "discardMessage"
  | "video"
  | "media"
  | "closed";

export interface HuddleActionMessage {
  id: string;
  action: HuddleAction;
  text: string | null;
}

// What the core's huddle session reports on the channel given to `huddle_open`.
export type HuddleUpdate =
  | { type: "connected"; room: string; participants: string[] }
  | { type: "participants"; participants: string[] }
  | { type: "presence"; connected: boolean }
  | { type: "ended"; error: string | null };

// The longest texts the core takes for a device and a media report.
export const longest_device_id = 4096;
const longest_diagnostic = 160;

// A diagnostic line the core keeps: letters, digits, spaces and - . = _ only, at most 160.
export function diagnostic_text(event: string, detail = ""): string {
  const joined = detail ? `${event} ${detail}` : event;
  const clean = joined.replace(/[^A-Za-z0-9 .=_-]+/g, "_").replace(/\s+/g, " ").trim();
  return (clean || "unknown").slice(0, longest_diagnostic);
}
