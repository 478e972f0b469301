// The huddle window's page: the view the main window sends through the core, the person's
// actions sent back, and the sound this window captures and plays itself.
import { failure_text, open_channel } from "../commands/bridge";
import { huddle_commands } from "../huddles/huddle_commands";
import { diagnostic_text, longest_device_id, type HuddleAction, type HuddleView } from "../huddles/huddle_view";
import { LocalSound } from "./local_sound";
import { MediaRoom, no_webrtc_text } from "./media_room";

// Why a connected huddle carries no sound, in the person's words; the technical detail goes to
// the huddle's diagnostics log.
export const no_sound_reasons = {
  waiting: "Zuvo is still waiting for the huddle's sound server to let you in, so nobody can hear you yet. Stay a moment, or leave and join again if nothing changes.",
  "no-webrtc": "This copy of Zuvo can't carry live sound: its web engine was built without WebRTC. Nobody can hear you, and you can't hear them.",
  unreachable: "Zuvo couldn't reach the huddle's sound server, so nobody can hear you. Leave and join again; if it keeps happening, ask the community's staff whether huddles work right now.",
  dropped: "The huddle's sound connection dropped. Leave and join again to get it back.",
} as const;
export type NoSoundReason = keyof typeof no_sound_reasons;

export const huddle_failure_text = "Something went wrong in this huddle. Leave and join again; if it keeps happening, the community's huddle server may be down.";

export class HuddlePage {
  view = $state<HuddleView | null>(null);
  failure = $state("");
  // The microphone's level as this window measures it.
  level = $state(0);
  // The others whose microphone is off, by key, as the media connection tells.
  muted_others = $state<Record<string, boolean>>({});
  // Whether sound flows: only once the media server has let the window in.
  sound = $state<"flowing" | NoSoundReason>("waiting");
  #sound = new LocalSound((level) => (this.level = level));
  #room = new MediaRoom({
    joined: () => (this.sound = "flowing"),
    muted: (identity, muted) => (this.muted_others = { ...this.muted_others, [identity]: muted }),
    failed: (what, detail) => {
      this.report(what, detail);
      // Without its media connection the huddle carries no sound: the person is told why.
      if (what === "media-connect-failed") this.sound = detail === no_webrtc_text ? "no-webrtc" : "unreachable";
      else if (what === "media-disconnected" && this.sound === "flowing") this.sound = "dropped";
    },
  });
  #capturing: string | null = null;
  #last_command = -1;

  async start(): Promise<void> {
    const updates = open_channel<HuddleView>((view) => this.#received(view));
    try {
      await huddle_commands.watch(updates);
    } catch (failure) {
      this.failure = failure_text(failure);
      updates.close();
    }
  }

  report(event: string, detail = ""): void {
    huddle_commands.diagnostic(diagnostic_text(event, detail)).catch(() => undefined);
  }

  async act(action: HuddleAction, text?: string): Promise<void> {
    if (!this.view) return;
    this.failure = "";
    try {
      await huddle_commands.act(this.view.id, action, text);
    } catch (failure) {
      this.failure = failure_text(failure);
      this.report("action-failed", `${action} ${this.failure}`);
    }
  }

  choose_device(kind: "input" | "output", id: string): void {
    void this.act(kind === "input" ? "inputDevice" : "outputDevice", id.slice(0, longest_device_id));
  }

  #received(view: HuddleView): void {
    const before = this.view;
    if (view.error && view.error !== before?.error) this.report("huddle-error", view.error);
    this.view = view;
    document.documentElement.dataset.theme = view.dark ? "dark" : "light";
    document.title = `${view.title} — Zuvo`;
    this.#sound.muted = view.muted;
    if (before && before.muted !== view.muted) void this.#room.set_muted(view.muted).catch((failure) => this.report("mute-failed", String(failure)));
    void this.#follow(view);
  }

  // Captures while connected, and joins the media server the access names.
  async #follow(view: HuddleView): Promise<void> {
    const wanted = view.phase === "connected" ? (view.audioSettings?.input ?? "") : null;
    const command = view.audioCommand;
    const commanded = !!command && command.seq !== this.#last_command;
    if (command) this.#last_command = command.seq;
    if (wanted === null) {
      if (this.#capturing !== null) {
        this.#sound.stop();
        this.#capturing = null;
        this.sound = "waiting";
        await this.#room.leave();
      }
      return;
    }
    if (this.#capturing !== wanted || (commanded && command.kind === "refresh")) {
      this.#capturing = wanted;
      const failed = await this.#sound.capture(wanted);
      if (failed) this.report("microphone-unavailable", failed);
    }
    if (commanded && command.kind === "output") {
      await this.#room.use_output(command.id ?? "").catch((failure) => this.report("output-device-failed", String(failure)));
    }
    const access = view.video ? `${view.video.url} ${view.video.token}` : "";
    if (access && access !== this.#room.connected_to) {
      this.sound = "waiting";
      await this.#room.connect(view.video!.url, view.video!.token, this.#sound.track, view.muted);
    }
  }
}
