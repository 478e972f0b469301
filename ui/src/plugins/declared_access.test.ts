import { describe, expect, it } from "vitest";
import { declared_access } from "./declared_access";

describe("declared host access", () => {
  it("names each kind a manifest declares, in words, and nothing for an empty block", () => {
    expect(declared_access(undefined)).toEqual([]);
    expect(declared_access({ commands: [], networkOrigins: [] })).toEqual([]);
    const rows = declared_access({
      commands: [{ id: "pull", program: "gh", args: ["pr", "list"], maxOutputBytes: 4096 }],
      processes: [{ id: "goose", program: "goose-acp", args: [], bundled: true }, { id: "echo", program: "cat" }],
      networkOrigins: ["https://api.example.com"],
      files: true,
      mcp: true,
      agentHooks: ["session-start"],
    });
    expect(rows.map((row) => [row.kind, row.items])).toEqual([
      ["commands", ["pull: gh pr list (output up to 4096 bytes)"]],
      ["processes", ["goose: goose-acp (provided by Zuvo)", "echo: cat"]],
      ["network", ["https://api.example.com"]],
      ["files", ["Files on this computer that its page asks for"]],
      ["mcp", ["Agents' processes may call its tools, each call answered by you"]],
      ["agent-hooks", ["session-start"]],
    ]);
  });
});
