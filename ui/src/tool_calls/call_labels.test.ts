import { describe, expect, it } from "vitest";
import type { HostedAgent } from "../agents/agents";
import { agent_label, community_label } from "./call_labels";

const key = "ab".repeat(32);
const scout: HostedAgent = { pubkey: key, name: "Scout", type: "researcher", owner: "", memberships: [] };

describe("the names a tool call is shown with", () => {
  it("names a hosted agent by its name and short key, and says when the key is no agent hosted here", () => {
    expect(agent_label([scout], key)).toBe("Scout (abababab…abababab)");
    expect(agent_label([scout], "cd".repeat(32))).toBe(`${"cd".repeat(32)} (not an agent hosted here)`);
    expect(agent_label(null, key)).toBe(key);
    expect(agent_label([scout], "")).toBe("(unnamed)");
  });

  it("names a community of the person's own by its name, any other by its host, in whichever form it is written", () => {
    const known = [{ origin: "https://own.example", name: "Makers" }, { origin: "https://bare.example", name: "bare.example" }];
    for (const written of ["wss://own.example", "https://own.example/", "own.example"]) {
      expect(community_label(known, written)).toBe("Makers (own.example)");
      expect(community_label(known, written.replace("own", "relay"))).toBe("relay.example");
    }
    expect(community_label(known, "wss://bare.example")).toBe("bare.example");
    expect(community_label(known, "")).toBe("(none named)");
  });
});
