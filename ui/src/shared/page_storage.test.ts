import { describe, expect, it } from "vitest";
import { keep_aside, page_store, put_back, reopen } from "./page_storage";

describe("keys kept aside", () => {
  it("take no writes until they are put back or reopened, and come back as they were", () => {
    const store = page_store();
    store.setItem("zuvo.test.kept", "before");
    store.removeItem("zuvo.test.absent");
    const kept = keep_aside(store, ["zuvo.test.kept", "zuvo.test.absent"]);
    store.removeItem("zuvo.test.kept");
    // A writer still in memory (a channel's last events, a draft) while the sign-out is under way.
    store.setItem("zuvo.test.kept", "late");
    store.setItem("zuvo.test.absent", "late");
    expect(store.getItem("zuvo.test.kept")).toBeNull();
    expect(store.getItem("zuvo.test.absent")).toBeNull();

    put_back(store, kept);
    expect(store.getItem("zuvo.test.kept")).toBe("before");
    expect(store.getItem("zuvo.test.absent")).toBeNull();
    store.setItem("zuvo.test.absent", "after");
    expect(store.getItem("zuvo.test.absent")).toBe("after");

    keep_aside(store, ["zuvo.test.kept"]);
    store.setItem("zuvo.test.kept", "late");
    expect(store.getItem("zuvo.test.kept")).toBe("before");
    reopen(["zuvo.test.kept"]);
    store.setItem("zuvo.test.kept", "next person");
    expect(store.getItem("zuvo.test.kept")).toBe("next person");
  });
});
