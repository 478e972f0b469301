import { expect, it } from "vitest";
import { OfflineCopy, forget_offline_copy } from "./offline_copy";
import { memory_store, write_json } from "./page_storage";
import type { Event } from "./nostr";

const event = (id: string, created_at: number, content = ""): Event =>
  ({ id, created_at, kind: 9, pubkey: "p", tags: [], content, sig: "s" }) as Event;
const limits = { events_per_place: 3, places: 2, size: 10_000 };

it("keeps each place's newest events, once each, across a restart", () => {
  const store = memory_store();
  const copy = new OfflineCopy(store, limits);
  copy.keep("a", [event("1", 10), event("2", 20)]);
  copy.keep("a", [event("2", 20), event("3", 30), event("4", 5), event("5", 40)]);
  expect(new OfflineCopy(store, limits).events("a").map((kept) => kept.id)).toEqual(["5", "3", "2"]);
});

it("lets the place used longest ago go first, by count and by size", () => {
  const copy = new OfflineCopy(memory_store(), limits);
  copy.keep("a", [event("1", 1)]);
  copy.keep("b", [event("2", 2)]);
  copy.keep("a", [event("3", 3)]);
  copy.keep("c", [event("4", 4)]);
  expect(["a", "b", "c"].map((place) => copy.events(place).length)).toEqual([2, 0, 1]);

  const small = new OfflineCopy(memory_store(), { events_per_place: 10, places: 10, size: 800 });
  small.keep("old", [event("o", 1, "x".repeat(300))]);
  small.keep("new", [event("n", 2, "y".repeat(300))]);
  expect([small.events("old").length, small.events("new").length]).toEqual([0, 1]);
  // A place too large alone keeps its newest half, and so on, while it still fits.
  small.keep("new", [1, 2, 3, 4].map((n) => event(`m${n}`, 10 + n, "z".repeat(150))));
  expect(small.events("new").map((kept) => kept.id)).toEqual(["m4", "m3", "m2"]);
});

it("is gone after a sign-out, with the unsent messages and drafts", () => {
  const store = memory_store();
  for (const key of ["zuvo.offline", "zuvo.outbox", "zuvo.drafts", "zuvo.theme"]) write_json(store, key, {});
  forget_offline_copy(store);
  expect(["zuvo.offline", "zuvo.outbox", "zuvo.drafts", "zuvo.theme"].map((key) => store.getItem(key) !== null)).toEqual([false, false, false, true]);
});

it("shrinks to what a storage that refuses it takes, the newest kept", () => {
  const store = memory_store();
  const refusing = { ...store, setItem: (key: string, value: string) => {
    if (value.length > 1500) throw new Error("QuotaExceededError");
    store.setItem(key, value);
  } };
  const copy = new OfflineCopy(refusing, { events_per_place: 10, places: 10, size: 10_000 });
  copy.keep("old", [event("o", 1, "x".repeat(600))]);
  copy.keep("new", [1, 2, 3].map((n) => event(`n${n}`, 10 + n, "y".repeat(300))));
  expect((store.getItem("zuvo.offline") ?? "").length).toBeLessThanOrEqual(1500);
  const kept = new OfflineCopy(store).events("new").map((event) => event.id);
  expect(kept.length > 0 && kept.every((id, index) => id === ["n3", "n2", "n1"][index])).toBe(true);
  expect(new OfflineCopy(store).events("old")).toEqual([]);
});
