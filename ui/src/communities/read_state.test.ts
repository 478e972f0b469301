import { expect, it } from "vitest";
import { merge_contexts, read_contexts, unread_by_channel } from "./read_state";

it("merges devices' records by the later time of each channel", () => {
  expect(merge_contexts({ a: 10, b: 30 }, { a: 20 }, {})).toEqual({ a: 20, b: 30 });
});

it.each([
  [{ v: 1, client_id: "x", contexts: { a: 5, b: "7", c: -1 } }, { a: 5 }],
  [null, {}],
  ["text", {}],
  [{ contexts: null }, {}],
])("reads the times of %j as %j", (blob, contexts) => {
  expect(read_contexts(blob)).toEqual(contexts);
});

it("counts others' messages after the read time, and the mentions among them", () => {
  const seen = [
    { channel: "a", author: "other", created_at: 10, mentions: [] },
    { channel: "a", author: "other", created_at: 20, mentions: ["me"] },
    { channel: "a", author: "me", created_at: 30, mentions: [] },
    { channel: "b", author: "other", created_at: 5, mentions: [] },
    { channel: "c", author: "other", created_at: 1, mentions: [] },
  ];
  expect(unread_by_channel(seen, { a: 10, b: 5 }, "me")).toEqual({ a: { count: 1, mentions: 1 }, c: { count: 1, mentions: 0 } });
});
