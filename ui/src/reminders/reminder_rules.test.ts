import { expect, it } from "vitest";
import type { Event } from "../shared/nostr";
import { done_intent, pending_intent, pending_reminders, preview_of } from "./reminder_rules";

const reminder = (id: string, d: string, created_at: number, tag: string[]): Event => ({
  id, kind: 30300, pubkey: "me", created_at, tags: [["d", d], tag], content: "sealed", sig: "",
});

it("keeps the newest event of each reminder and lists those still pending, soonest first", () => {
  const events = [
    reminder("1", "a", 10, ["not_before", "500"]),
    reminder("2", "a", 20, ["expiration", "9999"]),
    reminder("3", "b", 10, ["not_before", "300"]),
    reminder("4", "c", 10, ["not_before", "100"]),
    reminder("5", "d", 10, ["not_before", "200"]),
  ];
  const opened = new Map<string, unknown>([
    ["1", { status: "pending", note: "a" }],
    ["2", { status: "done", note: "a" }],
    ["3", { status: "pending", note: "b" }],
    ["4", { status: "pending", note: "c" }],
  ]);
  expect(pending_reminders(events, opened).map((pending) => [pending.d, pending.not_before])).toEqual([
    ["c", 100],
    ["b", 300],
  ]);
});

it("closes a reminder as done a month ahead, keeping what it points at", () => {
  const target = { eventId: "e".repeat(64), authorPubkey: "a".repeat(64), channelId: "g", preview: "hi" };
  const pending = { d: "f".repeat(32), not_before: 100, content: pending_intent("f".repeat(32), target, 100, 50).content as never };
  expect(done_intent(pending, 1000)).toEqual({ d: "f".repeat(32), createdAt: 1000, expiration: 1000 + 2_592_000, content: { status: "done", target } });
});

it("cuts a long preview without splitting a character", () => {
  expect(preview_of("a".repeat(1023) + "😀")).toBe("a".repeat(1023));
  expect(preview_of("a".repeat(2000)).length).toBe(1024);
  expect(preview_of("short")).toBe("short");
});
