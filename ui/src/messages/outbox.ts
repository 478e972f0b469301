// Messages on their way: each is pending until the relay takes it, or failed with the reason,
// and stays (in page storage) until it is sent or discarded, so that a reload keeps it. Drafts
// are kept per channel the same way.
import { read_json, write_json, type KeyValueStore } from "../shared/page_storage";
import type { Attachment } from "../attachments/attachment";

export type Delivery = "pending" | "failed";

export interface OutgoingMessage {
  local_id: string;
  community: string;
  channel: string;
  text: string;
  root?: string;
  // Files already on the relay, posted with the text.
  attachments?: Attachment[];
  created_at: number;
  // Where the channel's list placed it when it was sent: messages of one second show in the order
  // they were sent, whichever the relay took first.
  sequence?: number;
  delivery: Delivery;
  failure?: string;
}

const outbox_key = "zuvo.outbox";
const drafts_key = "zuvo.drafts";

export class Outbox {
  #store: KeyValueStore;
  #entries: OutgoingMessage[];

  constructor(store: KeyValueStore) {
    this.#store = store;
    // A message that was pending when the page went away is not known to have arrived.
    this.#entries = read_json<OutgoingMessage[]>(store, outbox_key, []).map((entry) =>
      entry.delivery === "pending" ? { ...entry, delivery: "failed", failure: entry.failure ?? "Not sent" } : entry,
    );
  }

  #save(): void {
    write_json(this.#store, outbox_key, this.#entries);
  }

  of_channel(community: string, channel: string): OutgoingMessage[] {
    return this.#entries.filter((entry) => entry.community === community && entry.channel === channel);
  }

  put(entry: OutgoingMessage): void {
    this.#entries = [...this.#entries.filter((known) => known.local_id !== entry.local_id), entry];
    this.#save();
  }

  failed(local_id: string, failure: string): void {
    this.#entries = this.#entries.map((entry) =>
      entry.local_id === local_id ? { ...entry, delivery: "failed", failure } : entry,
    );
    this.#save();
  }

  remove(local_id: string): void {
    this.#entries = this.#entries.filter((entry) => entry.local_id !== local_id);
    this.#save();
  }
}

// Drafts change on every keystroke, so they are read once, kept in memory and written back a
// moment after the typing pauses; `flush` writes at once, for when the page goes away.
export class Drafts {
  #store: KeyValueStore;
  #delay_ms: number;
  #all: Record<string, string> | undefined;
  #pending: ReturnType<typeof setTimeout> | undefined;

  constructor(store: KeyValueStore, delay_ms = 400) {
    this.#store = store;
    this.#delay_ms = delay_ms;
  }

  #drafts(): Record<string, string> {
    this.#all ??= read_json<Record<string, string>>(this.#store, drafts_key, {});
    return this.#all;
  }

  get(place: string): string {
    return this.#drafts()[place] ?? "";
  }

  set(place: string, text: string): void {
    const all = this.#drafts();
    if (text.trim() === "") delete all[place];
    else all[place] = text;
    if (this.#pending === undefined) this.#pending = setTimeout(() => this.flush(), this.#delay_ms);
  }

  flush(): void {
    if (this.#pending === undefined) return;
    clearTimeout(this.#pending);
    this.#pending = undefined;
    write_json(this.#store, drafts_key, this.#drafts());
  }
}
