// People's names in a community, from their profiles (kind 0) on its relay; a person without
// one is shown by the start of their key.
import type { RelayLink } from "../communities/relay_link";
import { kinds, type Event } from "../shared/nostr";
import { offline_copy } from "../shared/offline_copy";
import { page_store } from "../shared/page_storage";

export function short_key(key: string): string {
  return `${key.slice(0, 8)}…`;
}

export function profile_name(event: Event): string | undefined {
  try {
    const profile = JSON.parse(event.content) as { display_name?: unknown; name?: unknown };
    for (const name of [profile.display_name, profile.name]) {
      if (typeof name === "string" && name.trim() !== "") return name.trim();
    }
  } catch {
    return undefined;
  }
  return undefined;
}

export class Profiles {
  names = $state<Record<string, string>>({});
  #asked = new Set<string>();
  #newest = new Map<string, number>();
  #link: RelayLink;
  #wanted: string[] = [];
  #flush_scheduled = false;

  constructor(link: RelayLink) {
    this.#link = link;
    // Names known last time show at once, before the relay answers or while it cannot.
    for (const event of offline_copy(page_store()).events(this.#copy_place())) this.#take(event);
  }

  #copy_place(): string {
    return `${this.#link.origin} profiles`;
  }

  // True when the event named the person anew.
  #take(event: Event): boolean {
    const name = profile_name(event);
    if (!name || (this.#newest.get(event.pubkey) ?? 0) > event.created_at) return false;
    this.#newest.set(event.pubkey, event.created_at);
    this.names = { ...this.names, [event.pubkey]: name };
    return true;
  }

  name_of(key: string): string {
    return this.names[key] ?? short_key(key);
  }

  // Names are asked for in one subscription per burst of new people (a channel's history).
  ask(keys: Iterable<string>): void {
    for (const key of keys) {
      if (this.#asked.has(key)) continue;
      this.#asked.add(key);
      this.#wanted.push(key);
    }
    if (this.#wanted.length === 0 || this.#flush_scheduled) return;
    this.#flush_scheduled = true;
    setTimeout(() => this.#flush(), 0);
  }

  #flush(): void {
    this.#flush_scheduled = false;
    const wanted = this.#wanted.splice(0);
    const named: Event[] = [];
    const close = this.#link.subscribe([{ kinds: [kinds.profile], authors: wanted }], {
      onevent: (event) => {
        if (this.#take(event)) named.push(event);
      },
      oneose: () => {
        close();
        if (named.length) offline_copy(page_store()).keep(this.#copy_place(), named);
      },
    });
  }
}
