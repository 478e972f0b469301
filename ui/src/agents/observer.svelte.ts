// What one agent reports to its owner in one community: frames taken live from the relay and
// opened by the core, and the frames this device keeps in its archive, page by page.
import { failure_text } from "../commands/bridge";
import type { SignedEvent } from "../commands/commands";
import { RelayLink } from "../communities/relay_link";
import { workspace } from "../communities/workspace.svelte";
import { now_seconds, type Event } from "../shared/nostr";
import { agent_commands as commands, type ArchivePage, type ArchiveRequest, type ArchiveSettings, type ObserverFrame } from "./agent_commands";
import { community_host, community_origin, same_community } from "./agents";
import { add_frames } from "./observer_frames";

export const observer_kind = 24200;
// The core opens frames up to five minutes old; older ones are the archive's.
const live_window_seconds = 300;

export class AgentObserver {
  live = $state<ObserverFrame[]>([]);
  unopened = $state(0);
  settings = $state<ArchiveSettings | null>(null);
  archived = $state<ObserverFrame[]>([]);
  before = $state<number | null>(null);
  skipped = $state(0);
  archive_failure = $state("");
  readonly origin: string;
  #stop: (() => void) | undefined;
  #own_link: RelayLink | undefined;

  constructor(
    readonly pubkey: string,
    readonly relay: string,
    readonly viewer: string,
  ) {
    this.origin = community_origin(relay);
  }

  start(): void {
    const known = workspace.communities.find((community) => same_community(community.origin, this.relay));
    const link = known?.link ?? (this.#own_link = new RelayLink(this.origin, `wss://${community_host(this.relay)}`));
    const filter = { kinds: [observer_kind], authors: [this.pubkey], "#p": [this.viewer], since: now_seconds() - live_window_seconds };
    this.#stop = link.subscribe([filter], { onevent: (event) => void this.#take(event) });
    void this.load_archive();
  }

  stop(): void {
    this.#stop?.();
    this.#own_link?.close();
  }

  #archive<T>(request: ArchiveRequest): Promise<T> {
    return commands.relay_archive<T>(this.origin, this.viewer, request);
  }

  async #take(event: Event): Promise<void> {
    let frame: ObserverFrame;
    try {
      frame = await commands.relay_agent_observer(this.origin, event as SignedEvent);
    } catch {
      this.unopened += 1;
      return;
    }
    this.live = add_frames(this.live, [frame]);
    if (!this.settings) return;
    try {
      await this.#archive({ action: "ingest", event: event as SignedEvent, revision: this.settings.revision });
    } catch (failure) {
      this.archive_failure = failure_text(failure);
      await this.#load_settings();
    }
  }

  async #load_settings(): Promise<void> {
    this.settings = await this.#archive<ArchiveSettings>({ action: "settings" }).catch((failure) => {
      this.archive_failure = failure_text(failure);
      return null;
    });
  }

  async load_archive(): Promise<void> {
    await this.#load_settings();
    if (this.settings) await this.read_archive(true);
  }

  async read_archive(first = false): Promise<void> {
    try {
      const page = await this.#archive<ArchivePage>({
        action: "read",
        kind: observer_kind,
        agent: this.pubkey,
        before: first ? null : this.before,
      });
      this.archived = first ? page.records : add_frames(this.archived, page.records, Number.MAX_SAFE_INTEGER);
      this.skipped = (first ? 0 : this.skipped) + page.skipped;
      this.before = page.before;
      this.archive_failure = "";
    } catch (failure) {
      this.archive_failure = failure_text(failure);
    }
  }

  async configure(observer: boolean, metrics: boolean, observer_days: number): Promise<void> {
    if (!this.settings) return;
    try {
      this.settings = await this.#archive<ArchiveSettings>({
        action: "configure",
        observer,
        metrics,
        observerDays: observer_days,
        revision: this.settings.revision,
      });
      this.archive_failure = "";
      await this.read_archive(true);
    } catch (failure) {
      this.archive_failure = failure_text(failure);
      await this.#load_settings();
    }
  }

  // Clears the kept frames of every agent of this community, as the archive keeps them together.
  async clear(): Promise<void> {
    try {
      await this.#archive({ action: "clear", kind: observer_kind });
      this.archive_failure = "";
      await this.load_archive();
    } catch (failure) {
      this.archive_failure = failure_text(failure);
    }
  }
}
