import { afterEach, describe, expect, it } from "vitest";
import { use_bridge } from "../commands/bridge";
import { AgentMemories } from "./memories.svelte";
import { GoogleConnection } from "./google.svelte";

// A bridge that answers each command from the table and notes what it was asked.
function answering(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const asked: [string, Record<string, unknown>][] = [];
  use_bridge({
    invoke: async (cmd, args = {}) => {
      asked.push([cmd, args]);
      const answer = answers[cmd];
      if (!answer) throw `no answer to ${cmd}`;
      return answer(args);
    },
  });
  return asked;
}

afterEach(() => use_bridge(undefined));

const agent = "a".repeat(64);
const owner = "c".repeat(64);

describe("an agent's memories", () => {
  it("reads them for the community as the relay commands name it, and writes after the version it knows", async () => {
    const asked = answering({
      relay_agent_memories_read: () => ({ entries: [{ slug: "mem/plan", body: "old", eventId: "e", createdAt: 50 }], partial: false }),
      app_agent_remember: () => ({}),
    });
    const memories = new AgentMemories(agent, "wss://relay.test");
    await memories.read();
    await memories.remember("mem/plan", "new");
    await memories.remember("mem/other", "first");
    expect(asked.filter(([cmd]) => cmd === "app_agent_remember").map(([, args]) => [args.slug, args.after])).toEqual([
      ["mem/plan", 50],
      ["mem/other", 0],
    ]);
    expect(asked[0]).toEqual(["relay_agent_memories_read", { community: "https://relay.test/", agent, slug: null }]);
  });
});

describe("an agent's Google account", () => {
  it("opens the sign-in address and shows the account the wait answers", async () => {
    const asked = answering({
      google_status: () => ({ configured: true, account: null }),
      google_connect: () => "https://accounts.example/o/auth",
      "shell:opener-open-url": () => null,
      google_connect_wait: () => ({ email: "ada@example.com", owner, connectedAt: 1, broken: false }),
    });
    const google = new GoogleConnection(agent);
    await google.load();
    await google.connect(owner, "Ada");
    expect(google.status?.account?.email).toBe("ada@example.com");
    expect(asked.map(([cmd]) => cmd)).toContain("shell:opener-open-url");
    expect([google.waiting, google.link, google.failure]).toEqual([false, "", ""]);
  });

  it("shows the core's text when the sign-in ends without an account", async () => {
    answering({
      google_connect: () => "https://accounts.example/o/auth",
      "shell:opener-open-url": () => Promise.reject("Not allowed to open url"),
      google_connect_wait: () => Promise.reject("The sign-in was cancelled."),
    });
    const google = new GoogleConnection(agent);
    await google.connect(owner, "Ada");
    expect(google.failure).toBe("The sign-in was cancelled.");
  });
});
