// Emoji by name, for the reaction picker and ":name:" in the composer. The table is loaded on
// first use, so that the page's start does not carry it.
import type { Gemoji } from "gemoji";

export type Emoji = Pick<Gemoji, "emoji" | "names" | "tags" | "description">;

let table: Promise<Emoji[]> | undefined;

export function emoji_table(): Promise<Emoji[]> {
  table ??= import("gemoji").then((module) => module.gemoji);
  return table;
}

// Emoji whose name starts with the query first, then those whose name, tags or description
// hold it; all of them, in the table's order, for an empty query.
export function emoji_matches(emoji: Emoji[], query: string, limit: number): Emoji[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === "") return emoji.slice(0, limit);
  const rank = (entry: Emoji): number => {
    if (entry.names.some((name) => name.startsWith(wanted))) return 0;
    if (entry.names.some((name) => name.includes(wanted))) return 1;
    if (entry.tags.some((tag) => tag.startsWith(wanted)) || entry.description.includes(wanted)) return 2;
    return 3;
  };
  const ranked = emoji.map((entry) => ({ entry, rank: rank(entry) })).filter((ranked) => ranked.rank < 3);
  return ranked
    .sort((a, b) => a.rank - b.rank)
    .slice(0, limit)
    .map((ranked) => ranked.entry);
}

// The name being typed after a ":" just before the caret, once it is two characters long.
export function shortcode_query(before_caret: string): string | undefined {
  return /(?:^|\s):([a-z0-9_+-]{2,32})$/i.exec(before_caret)?.[1];
}

// The text with the typed ":name" before the caret replaced by the emoji, and the new caret.
export function complete_shortcode(text: string, caret: number, emoji: string): { text: string; caret: number } {
  const before = text.slice(0, caret);
  const colon = before.lastIndexOf(":");
  return { text: before.slice(0, colon) + emoji + text.slice(caret), caret: colon + emoji.length };
}
