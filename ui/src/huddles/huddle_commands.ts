// The huddle commands of the core, with their argument records and answers.
import { call, type BridgeChannel } from "../commands/bridge";
import type { HuddleView } from "./huddle_view";

// Where a huddle is: the community relay, the person, the channel and, to join one someone else
// started, its temporary room.
export interface HuddleCall {
  id: string;
  community: string;
  viewer: string;
  parent: string;
  room?: string;
}

export const huddle_commands = {
  open: (call_: HuddleCall, updates: BridgeChannel) => call<null>("huddle_open", { call: call_, updates }),
  touch: (id: string) => call<null>("huddle_touch", { id }),
  close: (id: string) => call<null>("huddle_close", { id }),
  window_open: (view: HuddleView, actions: BridgeChannel, visible = true) =>
    call<null>("huddle_window_open", { view, actions, visible }),
  window_update: (id: string, view: HuddleView | null) => call<null>("huddle_window_update", { id, view }),
  window_hide: (id: string) => call<null>("huddle_window_hide", { id }),
  keep_awake: (hold: boolean) => call<null>("keep_awake_set", { hold }),
  diagnostic: (event: string) => call<null>("huddle_diagnostic", { event }),
  // The huddle window's own two.
  watch: (updates: BridgeChannel) => call<null>("huddle_window_watch", { updates }),
  act: (id: string, action: string, text?: string) =>
    call<null>("huddle_window_action", text === undefined ? { id, action } : { id, action, text }),
};
