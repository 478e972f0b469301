import { describe, expect, it } from "vitest";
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

it("keeps one draft per place and forgets a blank one", () => {
  const drafts = new Drafts(memory_store());
  drafts.set("a", "half a thought");
  drafts.set("b", "another");
  drafts.set("b", "   ");
  expect([drafts.get("a"), drafts.get("b")]).toEqual(["half a thought", ""]);
});
