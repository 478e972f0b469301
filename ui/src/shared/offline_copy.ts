// What the page has shown, kept in its own storage so that a start without the network opens
// with it: per place (a community's channel list, its profiles, one channel's recent events) the
// newest events, under bounds of events per place, of places, and of the whole copy's size. The
// places used longest ago go first.
import type { Event } from "./nostr";
import { page_store, read_json, type KeyValueStore } from "./page_storage";

const copy_key = "zuvo.offline";
// Unsent messages and drafts belong to the person as much as the copy does.
export const personal_keys = [copy_key, "zuvo.outbox", "zuvo.drafts"];

export interface CopyLimits {
  events_per_place: number;
  places: number;
  // Characters of the stored text.
  size: number;
}

// A channel's last 500 messages with room for their reactions and edits. The web engine keeps 5 MiB
// for the page's storage, counting two bytes a character once a text holds any beyond Latin-1 (an
// emoji, a "…"): 2,000,000 characters leave room for the page's other keys.
export const copy_limits: CopyLimits = { events_per_place: 800, places: 40, size: 2_000_000 };

interface Place {
  used: number;
  events: Event[];
}

// Of two events of one second, the one shown later first.
export type LaterFirst = (a: Event, b: Event) => number;

const by_id: LaterFirst = (a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

export class OfflineCopy {
  #store: KeyValueStore;
  #limits: CopyLimits;
  #places: Record<string, Place>;
  #clock = 0;
  // Characters the copy may take: the limit, or less once the storage refused that much.
  #size: number;

  constructor(store: KeyValueStore, limits: CopyLimits = copy_limits) {
    this.#store = store;
    this.#limits = limits;
    this.#size = limits.size;
    const read = read_json<Record<string, Place>>(store, copy_key, {});
    this.#places = read && typeof read === "object" ? read : {};
    this.#clock = Math.max(0, ...Object.values(this.#places).map((place) => place.used ?? 0));
  }

  events(place: string): Event[] {
    return this.#places[place]?.events ?? [];
  }

  // Keeps the events (with those kept before) as the place's newest, newest first, and makes it the
  // latest used.
  keep(place: string, events: Event[], later_first: LaterFirst = by_id): void {
    const known = new Map(this.events(place).map((event) => [event.id, event]));
    for (const event of events) known.set(event.id, event);
    const newest_first = (a: Event, b: Event) => b.created_at - a.created_at || later_first(a, b);
    const kept = [...known.values()].sort(newest_first).slice(0, this.#limits.events_per_place);
    this.#places = { ...this.#places, [place]: { used: ++this.#clock, events: kept } };
    this.#write(place);
  }

  // A storage that refuses the copy (its room is taken by other keys too) gets a copy half as large.
  #write(latest: string): void {
    for (;;) {
      const text = this.#bound(latest);
      try {
        this.#store.setItem(copy_key, text);
        return;
      } catch (failure) {
        if (text.length <= 2) {
          console.warn("The offline copy could not be written:", failure);
          return;
        }
        this.#size = Math.floor(text.length / 2);
      }
    }
  }

  // Drops the places used longest ago until the copy fits, and gives the text that fits.
  #bound(latest: string): string {
    const by_use = () => Object.entries(this.#places).sort(([, a], [, b]) => a.used - b.used);
    while (Object.keys(this.#places).length > this.#limits.places) delete this.#places[by_use()[0][0]];
    let text = JSON.stringify(this.#places);
    while (text.length > this.#size) {
      const [oldest] = by_use();
      if (oldest[0] !== latest) delete this.#places[oldest[0]];
      // The latest place alone is too large: its oldest half goes.
      else if (oldest[1].events.length > 1) oldest[1].events = oldest[1].events.slice(0, Math.ceil(oldest[1].events.length / 2));
      else delete this.#places[latest];
      text = JSON.stringify(this.#places);
    }
    return text;
  }
}

export function forget_offline_copy(store: KeyValueStore): void {
  for (const key of personal_keys) store.removeItem(key);
  shared = undefined;
}

let shared: OfflineCopy | undefined;

// The page's one copy, read once.
export function offline_copy(store: KeyValueStore): OfflineCopy {
  shared ??= new OfflineCopy(store);
  return shared;
}

const copy_delay_ms = 1000;

// Events of one place, which come in bursts, written to the page's copy together a moment after
// the first of them; `flush` writes what is waiting at once.
export class CopyLater {
  readonly #place: string;
  readonly #later_first: LaterFirst | undefined;
  #events: Event[] = [];
  #timer: ReturnType<typeof setTimeout> | undefined;

  constructor(place: string, later_first?: LaterFirst) {
    this.#place = place;
    this.#later_first = later_first;
  }

  add(event: Event): void {
    this.#events.push(event);
    this.#timer ??= setTimeout(() => this.flush(), copy_delay_ms);
  }

  flush(): void {
    clearTimeout(this.#timer);
    this.#timer = undefined;
    if (this.#events.length === 0) return;
    offline_copy(page_store()).keep(this.#place, this.#events.splice(0), this.#later_first);
  }
}
