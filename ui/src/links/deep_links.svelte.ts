// Links handed to Zuvo by the desktop (at start, or by a second start of the program) wait in the
// core until the page takes them; the page is told when more arrive, and takes them whatever
// screen it shows. An invitation is held for the screen that shows it; a community or channel
// waits for the signed-in window, which opens what it names or says plainly why it cannot.
import { commands } from "../commands/commands";
import { failure_text, open_channel, type BridgeChannel } from "../commands/bridge";
import { not_joined_text, not_understood_text, read_deep_link, type DeepLink } from "./deep_link";

export interface LinkTargets {
  open_community(host: string): boolean;
  open_channel(host: string, channel: string): boolean;
}

type PlaceLink = Extract<DeepLink, { kind: "community" | "channel" }>;

export class DeepLinks {
  said = $state("");
  // The token of the invitation a link named, until a screen takes it to show it.
  invitation = $state<string | null>(null);
  // The newest community or channel link that came while nobody was signed in.
  waiting = $state<PlaceLink | null>(null);
  #watcher: BridgeChannel | undefined;
  #targets: LinkTargets | undefined;

  watch(): void {
    if (this.#watcher) return;
    try {
      this.#watcher = open_channel(() => void this.take());
      void commands.deep_link_watch(this.#watcher).then(() => this.take(), (failure) => (this.said = failure_text(failure)));
    } catch (failure) {
      this.said = failure_text(failure);
    }
  }

  // The signed-in window, which opens communities and channels, from now on.
  attach(targets: LinkTargets): void {
    this.#targets = targets;
    const waiting = this.waiting;
    this.waiting = null;
    if (waiting) this.#go(waiting, targets);
  }

  detach(): void {
    this.#targets = undefined;
  }

  take_invitation(): string | null {
    const token = this.invitation;
    this.invitation = null;
    return token;
  }

  async take(): Promise<void> {
    try {
      for (const link of await commands.deep_link_take()) this.open(link);
    } catch (failure) {
      this.said = failure_text(failure);
    }
  }

  open(link: string): void {
    const read = read_deep_link(link);
    if (read.kind === "unknown") this.said = not_understood_text(link);
    else if (read.kind === "invitation") {
      this.said = "";
      this.invitation = read.token;
    } else if (this.#targets) this.#go(read, this.#targets);
    else {
      this.said = "";
      this.waiting = read;
    }
  }

  #go(link: PlaceLink, targets: LinkTargets): void {
    const opened = link.kind === "community" ? targets.open_community(link.host) : targets.open_channel(link.host, link.channel);
    this.said = opened ? "" : not_joined_text(link.host);
  }
}

export const deep_links = new DeepLinks();
