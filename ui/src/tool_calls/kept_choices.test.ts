import { describe, expect, it } from "vitest";
import { ask_of, keep, kept_for, read_choices, revoke, type ToolAsk } from "./kept_choices";

const ask: ToolAsk = { plugin: "demo.notes", agent: "Ada", community: "https://relay.example/", tool: "write", arguments: { text: "hi" } };

describe("kept tool choices", () => {
  it("keeps one choice per plugin, agent and tool, and forgets it when revoked", () => {
    const kept = keep(keep([], ask), ask);
    expect(kept).toEqual([{ plugin: "demo.notes", agent: "Ada", tool: "write" }]);
    expect(kept_for(kept, ask)).toBe(true);
    for (const other of [{ ...ask, agent: "Bob" }, { ...ask, tool: "read" }, { ...ask, plugin: "demo.other" }]) {
      expect(kept_for(kept, other)).toBe(false);
    }
    expect(kept_for(kept, { ...ask, community: "https://other.example/", arguments: 1 })).toBe(true);
    expect(revoke(kept, kept[0])).toEqual([]);
  });

  it("reads only well-formed stored choices", () => {
    expect(read_choices(null)).toEqual([]);
    expect(read_choices([{ plugin: "a", agent: "b", tool: "c" }, { plugin: 1 }, null])).toEqual([
      { plugin: "a", agent: "b", tool: "c" },
    ]);
  });

  it("takes the plugin from the frame that asked, never from the message", () => {
    const asked = ask_of("demo.notes", { zuvoToolCall: { ask: 3, agent: "Ada", community: "c", tool: "write", plugin: "demo.other" } });
    expect(asked).toEqual({ ask: 3, call: { plugin: "demo.notes", agent: "Ada", community: "c", tool: "write", arguments: undefined } });
    expect(ask_of("demo.notes", { zuvoToolCall: { ask: "3", tool: "write" } })).toBeNull();
    expect(ask_of("demo.notes", "hello")).toBeNull();
  });
});
