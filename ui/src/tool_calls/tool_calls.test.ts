import { describe, expect, it } from "vitest";
import { ToolCalls } from "./tool_calls.svelte";
import type { ToolAsk, ToolChoice } from "./kept_choices";

const call: ToolAsk = { plugin: "test.notes", agent: "Ada", community: "https://relay.example/", tool: "write", arguments: { text: "hi" } };

describe("tool calls waiting for the person", () => {
  it("asks until the person allows for the agent, then answers that agent's calls alone until revoked", () => {
    const calls = new ToolCalls();
    const answered: ToolChoice[] = [];
    const respond = (choice: ToolChoice) => answered.push(choice);
    calls.ask(call, respond);
    calls.ask({ ...call, agent: "Bob" }, respond);
    expect(calls.current).toEqual(call);
    calls.answer("deny");
    expect(calls.current?.agent).toBe("Bob");
    calls.answer("agent");
    expect(calls.current).toBeUndefined();
    calls.ask({ ...call, agent: "Bob", arguments: 2 }, respond);
    expect(calls.current).toBeUndefined();
    calls.revoke({ plugin: "test.notes", agent: "Bob", tool: "write" });
    calls.ask({ ...call, agent: "Bob" }, respond);
    expect(calls.current?.agent).toBe("Bob");
    calls.answer("once");
    expect(answered).toEqual(["deny", "agent", "agent", "once"]);
    expect(calls.kept).toEqual([]);
  });
});
