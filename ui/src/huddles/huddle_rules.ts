// The huddle's state as the main window's page keeps it, and the view it makes of it for the
// huddle window.
import type { AudioSettings, HuddlePhase, HuddleUpdate, HuddleView, Person, VideoAccess } from "./huddle_view";
import { lowercase_uuid } from "../shared/nostr";

export interface HuddleState {
  id: string;
  title: string;
  phase: HuddlePhase;
  room: string | null;
  // The relay's roster: public keys in the order of their places.
  participants: string[];
  error: string | null;
  muted: boolean;
  ended: boolean;
}

export function new_huddle(id: string, title: string, room: string | null): HuddleState {
  return { id, title, phase: "connecting", room, participants: [], error: null, muted: false, ended: false };
}

export function apply_update(state: HuddleState, update: HuddleUpdate): HuddleState {
  switch (update.type) {
    case "connected":
      return { ...state, phase: "connected", room: update.room, participants: [...update.participants], error: null };
    case "participants":
      return { ...state, participants: [...update.participants] };
    case "presence":
      return update.connected
        ? { ...state, phase: "connected", error: null }
        : { ...state, phase: "connecting", error: "Reconnecting to the Huddle…" };
    case "ended":
      return { ...state, phase: "leaving", error: update.error, ended: true };
  }
}

export interface ViewContext {
  me: string;
  name_of: (key: string) => string;
  dark: boolean;
  audio: AudioSettings | null;
  video: VideoAccess | null;
  command: HuddleView["audioCommand"];
}

export function huddle_view(state: HuddleState, context: ViewContext): HuddleView {
  const people: Person[] = state.participants.map((key) => ({
    key,
    name: context.name_of(key),
    picture: null,
    own: key === context.me,
    level: 0,
  }));
  return {
    id: state.id,
    title: state.title,
    phase: state.phase,
    error: state.error,
    muted: state.muted,
    level: 0,
    dark: context.dark,
    participants: people,
    audioSettings: context.audio,
    discussion: null,
    discussionOpen: false,
    video: context.video,
    audioCommand: context.command,
  };
}

// A huddle someone announced in a channel (kind 48100, its room named in the content); rooms
// live an hour unless closed, so an older announcement names no huddle.
export const huddle_announcement_kind = 48100;
const room_lifetime_seconds = 3600;


export interface Announcement {
  room: string;
  author: string;
  created_at: number;
}

export function announced_room(
  event: { kind: number; content: string; pubkey: string; created_at: number },
  now: number,
): Announcement | null {
  if (event.kind !== huddle_announcement_kind || now - event.created_at > room_lifetime_seconds) return null;
  try {
    const room = (JSON.parse(event.content) as { ephemeral_channel_id?: unknown }).ephemeral_channel_id;
    return typeof room === "string" && lowercase_uuid.test(room)
      ? { room, author: event.pubkey, created_at: event.created_at }
      : null;
  } catch {
    return null;
  }
}

// The answer of the relay's video token route, when it gives one the huddle window can use.
export function video_access(answer: { status: number; body: string }): VideoAccess | null {
  if (answer.status < 200 || answer.status > 299) return null;
  try {
    const { url, token } = JSON.parse(answer.body) as { url?: unknown; token?: unknown };
    if (typeof url !== "string" || typeof token !== "string") return null;
    if (!url.toLowerCase().startsWith("wss://") || !/^[A-Za-z0-9._-]{1,8192}$/.test(token)) return null;
    return { url, token };
  } catch {
    return null;
  }
}
