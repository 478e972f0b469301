import { describe, expect, it } from "vitest";
import { delete_agent, leave_community, type RemovalCommands } from "./removal";
import type { HostedAgent } from "./agents";

// Records each call as "<command> <relay>" and fails the ones it is told to.
function recording(fail: Record<string, string> = {}) {
  const calls: string[] = [];
  const step = (name: string) => async (_pubkey: string, relay?: string) => {
    const call = relay === undefined ? name : `${name} ${relay}`;
    calls.push(call);
    if (fail[call]) throw new Error(fail[call]);
    return null;
  };
  const commands: RemovalCommands = {
    app_agent_begin_leave: step("begin_leave"),
    app_agent_begin_delete: step("begin_delete"),
    app_agent_hold_removal: step("hold"),
    app_agent_delete: step("delete"),
    app_agent_release_removal: step("release"),
    app_agent_forget: step("forget"),
  };
  return { calls, commands };
}

const agent: HostedAgent = {
  pubkey: "a".repeat(64),
  name: "Ada",
  type: "helper",
  owner: "c".repeat(64),
  memberships: [
    { pubkey: "a".repeat(64), relay: "wss://one", owner: "", type: "", name: "Ada", deleted: false },
    { pubkey: "a".repeat(64), relay: "wss://gone", owner: "", type: "", name: "Ada", deleted: true },
    { pubkey: "a".repeat(64), relay: "wss://two", owner: "", type: "", name: "Ada", deleted: false, joining: true },
  ],
};

describe("removing agents", () => {
  it("leaves a community in its two steps and forgets the finished record", async () => {
    const { calls, commands } = recording();
    await leave_community(commands, agent.pubkey, "wss://one");
    expect(calls).toEqual(["begin_leave wss://one", "hold wss://one", "delete wss://one", "release wss://one", "forget wss://one"]);
  });

  it("deletes every membership and forgets the records already removed", async () => {
    const { calls, commands } = recording();
    await delete_agent(commands, agent);
    expect(calls).toEqual([
      "begin_delete",
      "hold wss://one", "delete wss://one", "release wss://one", "forget wss://one",
      "forget wss://gone",
      "hold wss://two", "delete wss://two", "release wss://two", "forget wss://two",
    ]);
  });

  it("gives the hold back when the deletion fails, and stops there", async () => {
    const { calls, commands } = recording({ "delete wss://one": "Its removal from that zuvo isn't held by this app" });
    await expect(delete_agent(commands, agent)).rejects.toThrow("Its removal from that zuvo isn't held by this app");
    expect(calls).toEqual(["begin_delete", "hold wss://one", "delete wss://one", "release wss://one"]);
  });

  it("keeps no hold it did not get", async () => {
    const { calls, commands } = recording({ "hold wss://one": "The app reloaded while it was being removed" });
    await expect(leave_community(commands, agent.pubkey, "wss://one")).rejects.toThrow("The app reloaded");
    expect(calls).toEqual(["begin_leave wss://one", "hold wss://one"]);
  });
});
