import { afterEach, expect, it } from "vitest";
import { use_bridge } from "../commands/bridge";
import { TerminalGroup } from "./terminal_group.svelte";

afterEach(() => use_bridge(undefined));

const context = { channelId: "0f0e0d0c-0b0a-4908-8706-050403020100", channelName: "general", npub: "npub1x", relayUrl: "wss://r" };

// A core whose shell prints once and then ends when told; writes answer out of order unless the
// page waits for each.
function core() {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const writes: unknown[] = [];
  let end: (() => void) | undefined;
  const ended = new Promise<void>((resolve) => (end = resolve));
  let reads = 0;
  use_bridge({
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === "terminal_create_owner") return "owner-1";
      if (cmd === "terminal_spawn") return "term-1";
      if (cmd === "terminal_write") {
        await new Promise((resolve) => setTimeout(resolve, args?.data === "a" ? 20 : 0));
        writes.push(args?.data);
      }
      if (cmd === "terminal_read") {
        if (reads++ === 0) return '{"output":"JCA=","ended":false,"exitCode":null}';
        await ended;
        return { output: "", ended: true, exitCode: 0 };
      }
      return null;
    },
  });
  return { calls, writes, end: () => end?.() };
}

it("keeps keys typed before the shell starts, in their order, and closes the owner with the pane", async () => {
  const { calls, writes, end } = core();
  const group = new TerminalGroup(context);
  group.add();
  const key = group.entries[0].key;
  const written: string[] = [];
  let said: string | null | undefined;
  const running = group.start(key, 1, 900, { write: (bytes) => written.push(new TextDecoder().decode(bytes)), ended: (text, code) => (said = text ?? `code ${code}`) });
  await Promise.all(["a", "b", "c"].map((data) => group.write(key, data)));
  end();
  await running;
  expect(calls.find(([cmd]) => cmd === "terminal_spawn")?.[1]).toMatchObject({ owner: "owner-1", cols: 2, rows: 300, context });
  expect(writes).toEqual(["a", "b", "c"]);
  expect(written).toEqual(["$ "]);
  expect(said).toBe("code 0");
  await group.close_all();
  expect(calls.at(-1)).toEqual(["terminal_close_owner", { owner: "owner-1" }]);
  expect(calls.filter(([cmd]) => cmd === "terminal_create_owner")).toHaveLength(1);
});
