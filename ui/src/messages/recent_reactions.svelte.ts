// The emoji the person reacted with lately, newest first, kept across restarts.
import { page_store, read_json, write_json, type KeyValueStore } from "../shared/page_storage";

const recent_key = "zuvo.recent-reactions";
const kept = 8;
const offered_at_first = ["👍", "❤️", "😂", "🎉", "👀", "🙏"];

export class RecentReactions {
  #store: KeyValueStore;
  list = $state<string[]>([]);

  constructor(store: KeyValueStore) {
    this.#store = store;
    const read = read_json<unknown>(store, recent_key, null);
    const valid = Array.isArray(read) && read.every((entry) => typeof entry === "string");
    this.list = valid ? read.slice(0, kept) : offered_at_first;
  }

  chose(emoji: string): void {
    this.list = [emoji, ...this.list.filter((entry) => entry !== emoji)].slice(0, kept);
    write_json(this.#store, recent_key, this.list);
  }
}

export const recent_reactions = new RecentReactions(page_store());
