// An open channel: its messages live over the page's own subscription (the channel's "#h"),
// and the person's messages on their way, which the outbox keeps across reloads.
import type { CommunityState } from "../communities/community.svelte";
import { failure_text } from "../commands/bridge";
import { kinds, now_seconds, type Event } from "../shared/nostr";
import { page_store } from "../shared/page_storage";
import { CopyLater, offline_copy } from "../shared/offline_copy";
import { Drafts, Outbox, type OutgoingMessage } from "./outbox";
import { chat_template, deletion_template, edit_template, publish, reaction_template } from "./publish";
import { excerpt_of, type ChangeKind, type MessageChange } from "./message_changes";
import type { EventTemplate } from "../commands/commands";
import { Timeline, type Learned, type Message } from "./timeline";
import { HistoryPages, type Page } from "./history_pages";
import type { Attachment } from "../attachments/attachment";
import type { Filter } from "nostr-tools/filter";

const history_limit = 500;
const history_redraw_ms = 250;
const outbox = new Outbox(page_store());
export const drafts = new Drafts(page_store());
// Nothing typed is lost when the window closes or reloads before the drafts were written.
if (typeof window !== "undefined") {
  for (const leaving of ["pagehide", "beforeunload"]) window.addEventListener(leaving, () => drafts.flush());
}

export class ChannelFeed {
  readonly community: CommunityState;
  readonly channel: string;
  messages = $state.raw<Message[]>([]);
  outgoing = $state.raw<OutgoingMessage[]>([]);
  // Reactions, edits and deletions on their way, or refused.
  changes = $state.raw<MessageChange[]>([]);
  // The message the person asked to delete, until they confirm or cancel.
  removal = $state.raw<Message | null>(null);
  loaded = $state(false);
  // False once the relay has no older messages to give: the channel's beginning is shown.
  more = $state(true);
  // The page of older messages: asked, or failed (the person may ask again).
  older = $state<"idle" | "loading" | "failed">("idle");
  #pages = new HistoryPages(history_limit);
  #close_older: (() => void) | undefined;
  // Where unread messages began when the channel was opened: the person's read time then.
  readonly read_before: number;
  // Events added since the page's copy of the channel was last written.
  #uncopied: CopyLater;
  // Messages that arrived after the history, for the screen reader's announcement.
  arrived = $state.raw<Message | null>(null);
  #timeline = new Timeline();
  #close: (() => void) | undefined;
  #redraw_scheduled = false;
  // The newest message that arrived since the last redraw, announced once the list is rebuilt.
  #arrival: string | undefined;

  constructor(community: CommunityState, channel: string) {
    this.community = community;
    this.channel = channel;
    this.outgoing = outbox.of_channel(community.origin, channel);
    this.read_before = community.read[channel] ?? 0;
    // What was shown last time, until the relay answers (or while it cannot be reached). The copy
    // is kept newest first, like a page of history, and reads back in the order it was shown.
    const place = `${community.origin} ${channel}`;
    this.#uncopied = new CopyLater(place, (a, b) => this.#timeline.learned_later_first(a, b));
    const copied = offline_copy(page_store()).events(place);
    for (const event of copied) this.#timeline.add(event, "page");
    this.messages = this.#timeline.messages();
    community.profiles.ask(new Set(copied.map((event) => event.pubkey)));
  }

  // The copy is written when the page goes away too (the window closed or reloaded).
  #copy_now = (): void => this.#uncopied.flush();

  start(): void {
    addEventListener("pagehide", this.#copy_now);
    // The newest page, until the relay says it is over; then what arrives is live. The copy kept
    // from last time holds much of it: what the relay sent counts.
    let first: Page | undefined = this.#pages.ask();
    this.#close = this.community.link.subscribe([this.#history_filter()], {
      onevent: (event) => {
        if (first) this.#pages.saw(first, event.created_at);
        this.#add(event, first ? "page" : "live", !first);
      },
      // A wait run out shows what came; the page is over only on the relay's word.
      oneose: (told) => {
        this.loaded = true;
        this.#redraw();
        if (!told || !first) return;
        const page = first;
        first = undefined;
        this.more = !this.#pages.end(page, true);
        // A short first page may be all there is, or a relay's own limit: the next says which.
        if (this.more && page.received < history_limit) this.load_older();
      },
    });
  }

  stop(): void {
    removeEventListener("pagehide", this.#copy_now);
    this.#close?.();
    this.#close_older?.();
    this.#uncopied.flush();
  }

  // Messages, reactions and deletions of the channel, newest first from `until` on.
  #history_filter(until?: number): Filter {
    return { kinds: [kinds.chat, kinds.reaction, kinds.deletion], "#h": [this.channel], ...(until === undefined ? {} : { until }), limit: history_limit };
  }

  // The page of events before the oldest one had, whatever their kind (a page counted by the
  // messages shown alone would skip what replies, reactions and deletions took of it); the pages
  // say when the channel's beginning is reached. A page that failed is asked again only when the
  // person says so (`again`).
  load_older(again = false): void {
    const until = this.#pages.next_until();
    if (!this.loaded || !this.more || this.older === "loading" || until === undefined) return;
    if (this.older === "failed" && !again) return;
    this.older = "loading";
    const page = this.#pages.ask();
    const settle = (told: boolean): void => {
      this.#close_older?.();
      this.#close_older = undefined;
      // What the page brought is drawn before the list may hear that it holds the whole channel.
      this.#redraw();
      this.more = !this.#pages.end(page, told);
      this.older = told ? "idle" : "failed";
    };
    this.#close_older = this.community.link.subscribe([this.#history_filter(until)], {
      page: true,
      onevent: (event) => {
        this.#pages.saw(page, event.created_at);
        this.#add(event, "page");
      },
      oneose: (told) => settle(told),
      onfailure: () => settle(false),
    });
  }

  thread(root: string): Message[] {
    void this.messages;
    return this.#timeline.thread(root);
  }

  // True when the event was new. A message that arrives live is announced; history and the
  // person's own are not.
  #add(event: Event, learned: Learned, announce = false): boolean {
    if (!this.#timeline.add(event, learned)) return false;
    this.#uncopied.add(event);
    this.community.profiles.ask([event.pubkey]);
    if (announce && event.kind === kinds.chat) this.#arrival = event.id;
    this.#schedule_redraw();
    return true;
  }

  // Events arrive in bursts (a channel's history); the list is redrawn once per frame.
  // While a page of history comes in, less often: each redraw goes over every message had, and
  // the time is better spent on the page's signature checks.
  #schedule_redraw(): void {
    if (this.#redraw_scheduled) return;
    this.#redraw_scheduled = true;
    if (this.older === "loading") setTimeout(() => this.#redraw(), history_redraw_ms);
    else requestAnimationFrame(() => this.#redraw());
  }

  #redraw(): void {
    this.#redraw_scheduled = false;
    this.messages = this.#timeline.messages();
    if (this.#arrival !== undefined) {
      const arrival = this.#arrival;
      this.arrived = this.messages.find((message) => message.id === arrival) ?? null;
      this.#arrival = undefined;
    }
    this.community.mark_read(this.channel, this.#timeline.newest_time());
  }

  send(text: string, root?: string, mentions: string[] = [], attachments: Attachment[] = []): void {
    const entry: OutgoingMessage = {
      local_id: crypto.randomUUID(),
      community: this.community.origin,
      channel: this.channel,
      text,
      root,
      ...(attachments.length ? { attachments } : {}),
      created_at: now_seconds(),
      sequence: this.#timeline.reserve(),
      delivery: "pending",
    };
    outbox.put(entry);
    void this.#deliver(entry, mentions);
  }

  retry(entry: OutgoingMessage): void {
    const again = { ...entry, sequence: this.#timeline.reserve(), delivery: "pending" as const, failure: undefined };
    outbox.put(again);
    void this.#deliver(again, []);
  }

  discard(entry: OutgoingMessage): void {
    outbox.remove(entry.local_id);
    this.outgoing = outbox.of_channel(this.community.origin, this.channel);
  }

  async #deliver(entry: OutgoingMessage, mentions: string[]): Promise<void> {
    this.outgoing = outbox.of_channel(this.community.origin, this.channel);
    try {
      const signed = await publish(this.community.origin, chat_template(this.channel, entry.text, mentions, entry.root, entry.attachments));
      outbox.remove(entry.local_id);
      const added = this.#add(signed, "live");
      // Its event may have come back from the relay already, after a message sent later.
      if (entry.sequence !== undefined) this.#timeline.place(signed.id, entry.sequence);
      if (!added) this.#schedule_redraw();
    } catch (failure) {
      outbox.failed(entry.local_id, failure_text(failure));
    }
    this.outgoing = outbox.of_channel(this.community.origin, this.channel);
  }

  // Choosing one's own reaction again takes it back.
  react(message: Message, emoji: string): void {
    const mine = message.reactions.get(emoji)?.get(this.community.me);
    if (mine) this.#change("reaction_removal", message, () => deletion_template(this.channel, [mine], [kinds.reaction]));
    else this.#change("reaction", message, () => reaction_template(this.channel, message.id, message.author, emoji));
  }

  // Deleting asks first; `confirm_removal` deletes for everyone.
  remove(message: Message): void {
    this.removal = message;
  }

  cancel_removal(): void {
    this.removal = null;
  }

  confirm_removal(): void {
    const message = this.removal;
    this.removal = null;
    if (message) this.#change("deletion", message, () => deletion_template(this.channel, [message.id], [kinds.chat]));
  }

  edit(message: Message, text: string): void {
    this.#change("edit", message, () => edit_template(this.channel, message.id, text));
  }

  retry_change(change: MessageChange): void {
    void this.#publish_change({ ...change, state: "pending", failure: undefined });
  }

  dismiss_change(change: MessageChange): void {
    this.changes = this.changes.filter((known) => known.local_id !== change.local_id);
  }

  #change(kind: ChangeKind, message: Message, template: () => EventTemplate): void {
    void this.#publish_change({ local_id: crypto.randomUUID(), kind, excerpt: excerpt_of(message.text), template, state: "pending" });
  }

  #put_change(change: MessageChange): void {
    const others = this.changes.filter((known) => known.local_id !== change.local_id);
    this.changes = [...others, change];
  }

  // A change shows as pending, then takes effect once the relay has taken it, or stays with the
  // reason it was refused.
  async #publish_change(change: MessageChange): Promise<void> {
    this.#put_change(change);
    try {
      this.#add(await publish(this.community.origin, change.template()), "live");
      this.dismiss_change(change);
    } catch (failure) {
      this.#put_change({ ...change, state: "failed", failure: failure_text(failure) });
    }
  }
}
