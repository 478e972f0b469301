import { describe, expect, it } from "vitest";
import { memory_store } from "../shared/page_storage";
import { level_in, read_notify_choices, should_notify, write_notify_choices, type NotifyLevel } from "./notification_rules";

describe("notification choices", () => {
  it("notifies of mentions and direct messages until the person chooses", () => {
    expect(read_notify_choices(memory_store())).toEqual({ everywhere: "mentions", communities: {} });
  });

  it("keeps a community's own choice over the one for all", () => {
    const store = memory_store();
    write_notify_choices(store, { everywhere: "none", communities: { "https://a.example/": "all" } });
    const read = read_notify_choices(store);
    expect(level_in(read, "https://a.example/")).toBe("all");
    expect(level_in(read, "https://b.example/")).toBe("none");
  });

  it("drops stored values it does not know", () => {
    const store = memory_store();
    store.setItem("zuvo.notifications", JSON.stringify({ everywhere: "loud", communities: { x: "some", y: "none" } }));
    expect(read_notify_choices(store)).toEqual({ everywhere: "mentions", communities: { y: "none" } });
  });

  it.each<[NotifyLevel, boolean, boolean, boolean]>([
    ["all", false, false, true],
    ["mentions", false, false, false],
    ["mentions", true, false, true],
    ["mentions", false, true, true],
    ["none", true, true, false],
  ])("at %s, a message (mention %s, direct %s) notifies: %s", (level, mentions_me, direct, notifies) => {
    expect(should_notify(level, { mentions_me, direct })).toBe(notifies);
  });
});
