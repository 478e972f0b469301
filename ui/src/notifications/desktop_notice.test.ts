import { afterEach, describe, expect, it } from "vitest";
import { use_bridge, type BridgeChannel } from "../commands/bridge";
import { notice_body, raise_notice } from "./desktop_notice";

class FakeChannel implements BridgeChannel {
  closed = false;
  constructor(readonly onmessage: (event: unknown) => void) {}
  close(): void {
    this.closed = true;
  }
  toJSON(): unknown {
    return { channel: 1 };
  }
}

function fake_core(outcome: unknown, refuse?: string) {
  const shown: Record<string, unknown>[] = [];
  use_bridge({
    invoke: async (_cmd, args = {}) => {
      if (refuse) throw refuse;
      shown.push(args);
      (args.onEvent as FakeChannel).onmessage(outcome);
      return null;
    },
    Channel: FakeChannel,
  });
  return shown;
}

describe("raise_notice", () => {
  afterEach(() => use_bridge(undefined));

  it("names the notice by a UUID and opens what it was about when clicked", async () => {
    let opened = 0;
    const shown = fake_core({ kind: "activated" });
    await raise_notice("Robin in #general", "Look at this", () => (opened += 1));
    expect(shown[0]).toMatchObject({ title: "Robin in #general", body: "Look at this" });
    expect(shown[0].id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    expect(opened).toBe(1);
    expect((shown[0].onEvent as FakeChannel).closed).toBe(true);
  });

  it("opens nothing when the notice was closed", async () => {
    let opened = 0;
    fake_core({ kind: "closed" });
    await raise_notice("t", "b", () => (opened += 1));
    expect(opened).toBe(0);
  });

  it("hands on the core's refusal", async () => {
    fake_core({}, "Too many notifications");
    await expect(raise_notice("t", "b")).rejects.toThrow("Too many notifications");
  });

  it("keeps a long message's notice short and on one line", () => {
    const body = notice_body(`first\n\nsecond ${"x".repeat(400)}`);
    expect(body.startsWith("first second x")).toBe(true);
    expect(body).toHaveLength(300);
  });
});
