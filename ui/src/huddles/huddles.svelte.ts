// The person's one huddle, run from the main window's page: the core's session (`huddle_open`,
// kept alive with `huddle_touch`, ended with `huddle_close`), the huddle window it is shown in,
// and what the person does there.
import { failure_text, open_channel, type BridgeChannel } from "../commands/bridge";
import { commands } from "../commands/commands";
import type { CommunityState } from "../communities/community.svelte";
import type { Channel } from "../communities/channels";
import { preferences } from "../settings/preferences.svelte";
import { huddle_commands } from "./huddle_commands";
import { apply_update, huddle_view, new_huddle, video_access, type HuddleState } from "./huddle_rules";
import { diagnostic_text, type AudioCommand, type AudioSettings, type HuddleActionMessage, type HuddleUpdate, type VideoAccess } from "./huddle_view";
import { read_audio_settings, store_choice, stored_choice } from "./audio_devices";

// The core ends a huddle not touched for 20 seconds.
const touch_every_ms = 8000;

interface Running {
  community: CommunityState;
  channel: string;
  updates: BridgeChannel;
  actions: BridgeChannel | null;
  touching: ReturnType<typeof setInterval>;
  video: VideoAccess | null;
  audio: AudioSettings | null;
  command: AudioCommand | null;
}

export function report(event: string, detail = ""): void {
  huddle_commands.diagnostic(diagnostic_text(event, detail)).catch(() => undefined);
}

class Huddles {
  state = $state<HuddleState | null>(null);
  // Why the last huddle ended or could not start; shown in its channel.
  said = $state("");
  #running: Running | null = null;
  #seq = 0;

  in_channel(origin: string, channel: string): boolean {
    return !!this.state && this.#running?.community.origin === origin && this.#running.channel === channel;
  }

  async start(community: CommunityState, channel: Channel, room?: string): Promise<void> {
    if (this.state) return;
    this.said = "";
    const id = crypto.randomUUID();
    const title = channel.direct ? "Huddle" : `Huddle in #${channel.name}`;
    this.state = new_huddle(id, title, room ?? null);
    const updates = open_channel<HuddleUpdate>((update) => this.#updated(id, update));
    const call = { id, community: community.origin, viewer: community.me, parent: channel.id, ...(room ? { room } : {}) };
    try {
      await huddle_commands.open(call, updates);
    } catch (failure) {
      updates.close();
      this.state = null;
      this.said = failure_text(failure);
      return;
    }
    const touching = setInterval(() => huddle_commands.touch(id).catch((failure) => report("touch-failed", failure_text(failure))), touch_every_ms);
    this.#running = { community, channel: channel.id, updates, actions: null, touching, video: null, audio: null, command: null };
    huddle_commands.keep_awake(true).catch((failure) => report("keep-awake", failure_text(failure)));
    this.#running.audio = await read_audio_settings(stored_choice());
    await this.show();
  }

  // Opens the huddle window, or brings it back after it was hidden.
  async show(): Promise<void> {
    const running = this.#running;
    if (!this.state || !running) return;
    running.actions?.close();
    const id = this.state.id;
    running.actions = open_channel<HuddleActionMessage>((message) => this.#acted(id, message));
    try {
      await huddle_commands.window_open(this.#view(), running.actions);
    } catch (failure) {
      report("window-open-failed", failure_text(failure));
      this.said = failure_text(failure);
    }
  }

  async leave(): Promise<void> {
    if (!this.state || this.state.phase === "leaving") return;
    const id = this.state.id;
    this.state = { ...this.state, phase: "leaving" };
    this.#push();
    await huddle_commands.close(id).catch((failure) => report("close-failed", failure_text(failure)));
    // The session's end report normally finishes the huddle before the close answers.
    if (this.state?.id === id) this.#finish(null);
  }

  // The view again, once people's names have arrived.
  refresh(): void {
    this.#push();
  }

  toggle_mute(): void {
    if (!this.state) return;
    this.state = { ...this.state, muted: !this.state.muted };
    this.#push();
  }

  #view() {
    const running = this.#running!;
    return huddle_view(this.state!, {
      me: running.community.me,
      name_of: (key) => running.community.profiles.name_of(key),
      dark: preferences.resolved_theme === "dark",
      audio: running.audio,
      video: running.video,
      command: running.command,
    });
  }

  #push(): void {
    if (!this.state || !this.#running) return;
    huddle_commands.window_update(this.state.id, this.#view()).catch((failure) => report("window-update-failed", failure_text(failure)));
  }

  #updated(id: string, update: HuddleUpdate): void {
    if (this.state?.id !== id) return;
    this.state = apply_update(this.state, update);
    if ("participants" in update) this.#running?.community.profiles.ask(update.participants);
    if (update.type === "ended") {
      this.#finish(update.error);
      return;
    }
    if (update.type === "connected") void this.#ask_video(update.room);
    this.#push();
  }

  // The media server's address and pass for the huddle's room, when the relay offers one.
  async #ask_video(room: string): Promise<void> {
    const running = this.#running;
    if (!running) return;
    try {
      const answer = await commands.relay_http(running.community.origin, "POST", "/huddle-video/token", JSON.stringify({ room }));
      running.video = video_access(answer);
      if (!running.video) report("video-access-unavailable", `status=${answer.status}`);
      else this.#push();
    } catch (failure) {
      report("video-access-failed", failure_text(failure));
    }
  }

  #acted(id: string, message: HuddleActionMessage): void {
    if (this.state?.id !== id || message.id !== id) return;
    const running = this.#running!;
    switch (message.action) {
      case "mute":
        this.toggle_mute();
        break;
      case "leave":
      case "decline":
        void this.leave();
        break;
      case "minimize":
        // From the window's own keys; the close button's hides the window before it says so.
        huddle_commands.window_hide(id).catch((failure) => report("window-hide-failed", failure_text(failure)));
        break;
      case "closed":
        // The window is gone while the huddle was not yet connected: that ends it.
        if (this.state.phase !== "connected") void this.leave();
        break;
      case "inputDevice":
      case "outputDevice": {
        const kind = message.action === "inputDevice" ? "input" : "output";
        const choice = { ...stored_choice(), [kind]: message.text ?? "" };
        store_choice(choice);
        if (running.audio) running.audio = { ...running.audio, input: choice.input, output: choice.output };
        running.command = { seq: ++this.#seq, kind, id: message.text ?? "" };
        this.#push();
        break;
      }
      case "refreshAudio":
        void read_audio_settings(stored_choice()).then((audio) => {
          running.audio = audio;
          running.command = { seq: ++this.#seq, kind: "refresh" };
          this.#push();
        });
        break;
      default:
        break;
    }
  }

  #finish(error: string | null): void {
    const running = this.#running;
    this.#running = null;
    this.state = null;
    this.said = error ?? "";
    if (!running) return;
    clearInterval(running.touching);
    running.updates.close();
    running.actions?.close();
    huddle_commands.keep_awake(false).catch(() => undefined);
  }
}

export const huddles = new Huddles();
