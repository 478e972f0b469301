import { afterEach, expect, it, vi } from "vitest";
import { use_bridge } from "../commands/bridge";
import type { PairingStatus } from "../commands/commands";
import { PhonePairing } from "./pairing.svelte";
import { pairing_awaits_comparison, pairing_is_over, pairing_text } from "./pairing_texts";

afterEach(() => {
  use_bridge(undefined);
  vi.useRealTimers();
});

const viewer = "a".repeat(64);

// A core whose pairing moves through `statuses`, one per status request, and that records calls.
function core(statuses: PairingStatus[], refusals: Record<string, string> = {}) {
  const calls: { cmd: string; args?: Record<string, unknown> }[] = [];
  let next = 0;
  use_bridge({
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      if (refusals[cmd]) throw refusals[cmd];
      if (cmd === "pairing_account") return viewer;
      if (cmd === "pairing_status") return statuses[Math.min(next++, statuses.length - 1)];
      if (cmd === "pairing_cancel") return { phase: "cancelled" };
      return null;
    },
  });
  return calls;
}

it("follows a pairing to its end and stops asking once it is over", async () => {
  vi.useFakeTimers();
  const calls = core([
    { phase: "qr", svg: "<svg/>", uri: "nostrpair://k" },
    { phase: "code", code: "012345", codeEntry: false },
    { phase: "complete" },
  ]);
  const pairing = new PhonePairing(10);
  await pairing.start("https://zuvo.example");
  expect(pairing.status).toEqual({ phase: "qr", svg: "<svg/>", uri: "nostrpair://k" });
  await vi.advanceTimersByTimeAsync(10);
  expect(pairing.status).toEqual({ phase: "code", code: "012345", codeEntry: false });
  await pairing.confirm();
  expect(pairing.status).toEqual({ phase: "complete" });
  await vi.advanceTimersByTimeAsync(100);
  const started = calls.find((call) => call.cmd === "pairing_start");
  expect(started?.args).toMatchObject({ viewer, community: "https://zuvo.example" });
  expect(String(started?.args?.id)).toMatch(/^[0-9a-f-]{36}$/);
  expect(calls.filter((call) => call.cmd === "pairing_confirm")).toEqual([{ cmd: "pairing_confirm", args: { id: started?.args?.id } }]);
  expect(calls.filter((call) => call.cmd === "pairing_status")).toHaveLength(3);
});

it("shows the core's refusal of the start and asks nothing more", async () => {
  const calls = core([], { pairing_account: "Sign in first" });
  const pairing = new PhonePairing(10);
  await pairing.start("https://zuvo.example");
  expect([pairing.status, pairing.failure]).toEqual([null, "Sign in first"]);
  expect(calls.map((call) => call.cmd)).toEqual(["pairing_account"]);
});

it("a cancel stops asking and shows what the core kept", async () => {
  vi.useFakeTimers();
  const calls = core([{ phase: "connecting" }]);
  const pairing = new PhonePairing(10);
  await pairing.start("https://zuvo.example");
  await pairing.cancel();
  expect(pairing.status).toEqual({ phase: "cancelled" });
  const asked = calls.filter((call) => call.cmd === "pairing_status").length;
  await vi.advanceTimersByTimeAsync(100);
  expect(calls.filter((call) => call.cmd === "pairing_status")).toHaveLength(asked);
});

it.each<[PairingStatus, string, boolean, boolean]>([
  [{ phase: "connecting" }, "Getting a pairing code ready…", false, false],
  [{ phase: "code", code: "000001", codeEntry: false }, "Check that your phone shows this same code.", false, true],
  [{ phase: "code", code: "000001", codeEntry: true }, "Type this code on your phone.", false, false],
  [{ phase: "error", message: "Pairing was canceled." }, "Pairing was canceled.", true, false],
  [{ phase: "expired" }, "The pairing code expired before your phone answered. Start again for a new code.", true, false],
])("%j reads %j", (status, text, over, comparing) => {
  expect([pairing_text(status), pairing_is_over(status), pairing_awaits_comparison(status)]).toEqual([text, over, comparing]);
});

it("says plainly that an uncertain pairing may or may not have reached the phone", () => {
  expect(pairing_text({ phase: "uncertain" })).toContain("may or may not have your account");
});
