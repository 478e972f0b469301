import { describe, expect, it } from "vitest";
import { complete_shortcode, emoji_matches, emoji_table, shortcode_query } from "./emoji";
import { RecentReactions } from "./recent_reactions.svelte";
import { memory_store } from "../shared/page_storage";

describe("emoji by name", () => {
  it.each([
    ["tada", "🎉"],
    ["+1", "👍"],
    ["thumbsup", "👍"],
    ["heart", "❤️"],
    ["party", "🎉"],
  ])("%j finds %s among the first", async (query, emoji) => {
    const found = emoji_matches(await emoji_table(), query, 8).map((entry) => entry.emoji);
    expect(found).toContain(emoji);
  });

  it("puts names that start with the query before those that merely hold it", async () => {
    const found = emoji_matches(await emoji_table(), "cat", 40);
    const first_holding = found.findIndex((entry) => !entry.names.some((name) => name.startsWith("cat")));
    expect(found[0].names.some((name) => name.startsWith("cat"))).toBe(true);
    expect(found.slice(first_holding).every((entry) => !entry.names.some((name) => name.startsWith("cat")))).toBe(true);
  });

  it("finds nothing for a name no emoji has", async () => {
    expect(emoji_matches(await emoji_table(), "zzqx", 8)).toEqual([]);
  });
});

describe(":name: in the composer", () => {
  it.each([
    ["great :ta", "ta"],
    [":+1", "+1"],
    ["great :t", undefined],
    ["at 10:30", undefined],
    ["https://x", undefined],
    ["done :tada: ", undefined],
  ])("%j asks for %j", (before, query) => {
    expect(shortcode_query(before)).toBe(query);
  });

  it("replaces the typed name with the emoji and puts the caret after it", () => {
    expect(complete_shortcode("great :ta and more", 9, "🎉")).toEqual({ text: "great 🎉 and more", caret: 8 });
  });
});

describe("recent reactions", () => {
  it("keeps the newest first without repeats, across a restart, and starts from common ones", () => {
    const store = memory_store();
    const first = new RecentReactions(store);
    expect(first.list[0]).toBe("👍");
    first.chose("🚀");
    first.chose("👀");
    first.chose("🚀");
    expect(new RecentReactions(store).list.slice(0, 3)).toEqual(["🚀", "👀", "👍"]);
  });

  it("starts afresh from a stored value that does not read as a list of emoji", () => {
    const store = memory_store();
    store.setItem("zuvo.recent-reactions", JSON.stringify([1, 2]));
    expect(new RecentReactions(store).list[0]).toBe("👍");
  });
});
