import { afterEach, describe, expect, it, vi } from "vitest";
import { memory_store } from "../shared/page_storage";
import { Drafts, Outbox, type OutgoingMessage } from "./outbox";

const entry = (local_id: string, channel = "g"): OutgoingMessage => ({
  local_id,
  community: "https://relay.example.org/",
  channel,
  text: `text ${local_id}`,
  created_at: 1,
  delivery: "pending",
});

describe("Outbox", () => {
  it("keeps failed and unfinished sends across a reload, the unfinished ones as failed", () => {
    const store = memory_store();
    const outbox = new Outbox(store);
    outbox.put(entry("1"));
    outbox.put(entry("2"));
    outbox.put(entry("3", "other"));
    outbox.failed("2", "The relay refused it");
    outbox.remove("1");
    const reloaded = new Outbox(store);
    expect(reloaded.of_channel("https://relay.example.org/", "g").map((kept) => [kept.local_id, kept.delivery, kept.failure])).toEqual([
      ["2", "failed", "The relay refused it"],
    ]);
    expect(reloaded.of_channel("https://relay.example.org/", "other")[0]).toMatchObject({ delivery: "failed", failure: "Not sent" });
  });

  it("starts empty from storage that no longer reads", () => {
    const store = memory_store();
    store.setItem("zuvo.outbox", "{not json");
    expect(new Outbox(store).of_channel("https://relay.example.org/", "g")).toEqual([]);
  });
});

describe("Drafts", () => {
  afterEach(() => void vi.useRealTimers());

  it("keeps one draft per place and forgets a blank one", () => {
    const drafts = new Drafts(memory_store());
    drafts.set("a", "half a thought");
    drafts.set("b", "another");
    drafts.set("b", "   ");
    expect([drafts.get("a"), drafts.get("b")]).toEqual(["half a thought", ""]);
  });

  it("reads storage once and writes the last text once the typing pauses", () => {
    vi.useFakeTimers();
    const store = memory_store();
    store.setItem("zuvo.drafts", JSON.stringify({ a: "earlier" }));
    const reads = vi.spyOn(store, "getItem");
    const writes = vi.spyOn(store, "setItem");
    const drafts = new Drafts(store, 400);
    for (const text of ["h", "he", "hel", "hello"]) {
      drafts.set("b", text);
      drafts.get("b");
    }
    expect([reads.mock.calls.length, writes.mock.calls.length]).toEqual([1, 0]);
    vi.advanceTimersByTime(400);
    expect(writes.mock.calls.length).toBe(1);
    expect(new Drafts(store).get("a") + " " + new Drafts(store).get("b")).toBe("earlier hello");
  });

  it("writes at once when flushed, as the page goes away", () => {
    vi.useFakeTimers();
    const store = memory_store();
    const writes = vi.spyOn(store, "setItem");
    const drafts = new Drafts(store, 400);
    drafts.set("a", "typed just before closing");
    drafts.flush();
    expect(new Drafts(store).get("a")).toBe("typed just before closing");
    vi.advanceTimersByTime(400);
    expect(writes.mock.calls.length).toBe(1);
  });
});
