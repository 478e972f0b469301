// An open channel: its messages live over the page's own subscription (the channel's "#h"),
// and the person's messages on their way, which the outbox keeps across reloads.
import type { CommunityState } from "../communities/community.svelte";
import { failure_text } from "../commands/bridge";
import { kinds, now_seconds, type Event } from "../shared/nostr";
import { page_store } from "../shared/page_storage";
import { Drafts, Outbox, type OutgoingMessage } from "./outbox";
import { chat_template, publish } from "./publish";
import { Timeline, type Message } from "./timeline";
import type { Attachment } from "../attachments/attachment";

const history_limit = 500;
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
  loaded = $state(false);
  // False once the relay has no older messages to give.
  more = $state(true);
  #loading_older = false;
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
  }

  start(): void {
    this.#close = this.community.link.subscribe(
      [{ kinds: [kinds.chat, kinds.reaction, kinds.deletion], "#h": [this.channel], limit: history_limit }],
      {
        onevent: (event) => this.#add(event),
        oneose: () => {
          this.loaded = true;
          this.#redraw();
          if (this.messages.length < history_limit) this.more = false;
        },
      },
    );
  }

  stop(): void {
    this.#close?.();
  }

  // The page of messages before the oldest one shown.
  load_older(): void {
    if (!this.loaded || !this.more || this.#loading_older) return;
    const oldest = this.messages[0]?.created_at;
    if (oldest === undefined) return;
    this.#loading_older = true;
    let received = 0;
    const close = this.community.link.subscribe(
      [{ kinds: [kinds.chat, kinds.reaction, kinds.deletion], "#h": [this.channel], until: oldest - 1, limit: history_limit }],
      {
        onevent: (event) => {
          received += 1;
          this.#add(event);
        },
        oneose: () => {
          close();
          this.#loading_older = false;
          if (received === 0) this.more = false;
        },
      },
    );
  }

  thread(root: string): Message[] {
    void this.messages;
    return this.#timeline.thread(root);
  }

  #add(event: Event): void {
    if (!this.#timeline.add(event)) return;
    this.community.profiles.ask([event.pubkey]);
    if (this.loaded && event.kind === kinds.chat) this.#arrival = event.id;
    this.#schedule_redraw();
  }

  // Events arrive in bursts (a channel's history); the list is redrawn once per frame.
  #schedule_redraw(): void {
    if (this.#redraw_scheduled) return;
    this.#redraw_scheduled = true;
    requestAnimationFrame(() => this.#redraw());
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
      delivery: "pending",
    };
    outbox.put(entry);
    void this.#deliver(entry, mentions);
  }

  retry(entry: OutgoingMessage): void {
    const again = { ...entry, delivery: "pending" as const, failure: undefined };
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
      this.#add(signed);
    } catch (failure) {
      outbox.failed(entry.local_id, failure_text(failure));
    }
    this.outgoing = outbox.of_channel(this.community.origin, this.channel);
  }

  // Choosing one's own reaction again takes it back.
  react(message: Message, emoji: string): void {
    const mine = message.reactions.get(emoji)?.get(this.community.me);
    if (mine) this.#publish_change(kinds.deletion, [["e", mine], ["k", String(kinds.reaction)]], "");
    else this.#publish_change(kinds.reaction, [["e", message.id], ["p", message.author]], emoji);
  }

  remove(message: Message): void {
    this.#publish_change(kinds.deletion, [["e", message.id]], "");
  }

  edit(message: Message, text: string): void {
    this.#publish_change(kinds.chat, [["e", message.id, "", "edit"]], text);
  }

  // A change to a message shows once the relay has taken it.
  #publish_change(kind: number, tags: string[][], content: string): void {
    const template = { kind, created_at: now_seconds(), tags: [["h", this.channel], ...tags], content };
    publish(this.community.origin, template)
      .then((signed) => this.#add(signed))
      .catch((failure) => console.warn("A message change was not sent:", failure_text(failure)));
  }
}
