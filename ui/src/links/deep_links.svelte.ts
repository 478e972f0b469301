// Links handed to Zuvo by the desktop (at start, or by a second start of the program) wait in the
// core until the page takes them; the page is told when more arrive, opens what each names and
// says so plainly when it cannot.
import { commands } from "../commands/commands";
import { failure_text, open_channel, type BridgeChannel } from "../commands/bridge";
import { not_joined_text, not_understood_text, read_deep_link } from "./deep_link";

export interface LinkTargets {
  open_community(host: string): boolean;
  open_channel(host: string, channel: string): boolean;
}

class DeepLinks {
  said = $state("");
  #watcher: BridgeChannel | undefined;
  #targets: LinkTargets | undefined;

  start(targets: LinkTargets): void {
    this.#targets = targets;
    try {
      this.#watcher = open_channel(() => void this.take());
      void commands.deep_link_watch(this.#watcher).then(() => this.take(), (failure) => (this.said = failure_text(failure)));
    } catch (failure) {
      this.said = failure_text(failure);
    }
  }

  stop(): void {
    this.#watcher?.close();
    this.#watcher = undefined;
    this.#targets = undefined;
  }

  async take(): Promise<void> {
    try {
      for (const link of await commands.deep_link_take()) this.open(link);
    } catch (failure) {
      this.said = failure_text(failure);
    }
  }

  open(link: string): void {
    const targets = this.#targets;
    if (!targets) return;
    const read = read_deep_link(link);
    if (read.kind === "unknown") this.said = not_understood_text(link);
    else if (read.kind === "community") this.said = targets.open_community(read.host) ? "" : not_joined_text(read.host);
    else this.said = targets.open_channel(read.host, read.channel) ? "" : not_joined_text(read.host);
  }
}

export const deep_links = new DeepLinks();
