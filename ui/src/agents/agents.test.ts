import { describe, expect, it } from "vitest";
import type { AppAgentView } from "./agent_commands";
import { community_host, community_name, community_origin, hosted_agents, membership_state, same_community } from "./agents";

const key = "a".repeat(64);
const other = "b".repeat(64);
const owner = "c".repeat(64);

function view(fields: Partial<AppAgentView>): AppAgentView {
  return { pubkey: key, relay: "wss://one.test", owner, type: "helper", name: "Ada", deleted: false, ...fields };
}

describe("hosted agents", () => {
  it("groups memberships by agent in the order they first appear", () => {
    const agents = hosted_agents([
      view({ relay: "wss://one.test" }),
      view({ pubkey: other, name: "Bo" }),
      view({ relay: "wss://two.test", home: "wss://one.test" }),
    ]);
    expect(agents.map((agent) => [agent.name, agent.memberships.map((m) => m.relay)])).toEqual([
      ["Ada", ["wss://one.test", "wss://two.test"]],
      ["Bo", ["wss://one.test"]],
    ]);
  });

  it("takes the name of a membership that is still there over a removed one's", () => {
    const [agent] = hosted_agents([view({ deleted: true, name: "Old" }), view({ relay: "wss://two.test", name: "New" })]);
    expect(agent.name).toBe("New");
  });

  it.each([
    [{}, "member"],
    [{ joining: true }, "joining"],
    [{ deleting: true }, "being removed"],
    [{ deleted: true, deleting: true }, "removed"],
  ] as const)("names the state of %o as %s", (fields, state) => {
    expect(membership_state(view(fields))).toBe(state);
  });
});

describe("community addresses", () => {
  it.each([
    ["wss://relay.test", "relay.test"],
    ["https://relay.test:8443/", "relay.test:8443"],
    ["relay.test", "relay.test"],
    ["wss://127.0.0.1:4000", "127.0.0.1:4000"],
  ])("finds the host of %s", (address, host) => {
    expect(community_host(address)).toBe(host);
  });

  it("names a membership's community as the relay commands take it", () => {
    expect(community_origin("wss://127.0.0.1:4000")).toBe("https://127.0.0.1:4000/");
    expect(same_community("wss://relay.test", "https://relay.test/")).toBe(true);
    expect(same_community("wss://relay.test", "https://other.test/")).toBe(false);
  });

  it("names a community as the person knows it, whichever scheme the membership was written with", () => {
    const known = [{ origin: "https://127.0.0.1:4000/", name: "Zuvo Demo" }, { origin: "https://blank.test/", name: "" }];
    expect(["wss://127.0.0.1:4000", "https://blank.test/", "wss://elsewhere.test"].map((relay) => community_name(relay, known))).toEqual([
      "Zuvo Demo",
      "blank.test",
      "elsewhere.test",
    ]);
  });
});
