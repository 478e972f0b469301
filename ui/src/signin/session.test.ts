import { afterEach, expect, it } from "vitest";
import { use_bridge } from "../commands/bridge";
import { session } from "./session.svelte";

afterEach(() => use_bridge(undefined));

const signed = { account: { id: "1", email: "a@b.example", display_name: "Ada", nostr_pubkey: "k" }, is_operator: false, communities: [] };

it.each([
  { name: "nobody signed in", answers: { identity_restore: null }, phase: "signed-out" },
  { name: "signed in to the account", answers: { identity_restore: "k", account_me: signed, account_status: "accounts.example" }, phase: "signed-in" },
  { name: "an ended account session", answers: { identity_restore: "k", account_me: null, account_status: "accounts.example" }, phase: "signed-out" },
  { name: "a key without an account service", answers: { identity_restore: "k", account_me: null, account_status: null }, phase: "signed-in" },
])("with $name, the window shows $phase", async ({ answers, phase }) => {
  use_bridge({ invoke: async (cmd) => (answers as Record<string, unknown>)[cmd] ?? null });
  await session.restore();
  expect(session.phase).toBe(phase);
});

it("shows the core's text when the key cannot be read", async () => {
  use_bridge({ invoke: () => Promise.reject("Identity is unavailable; restart the app") });
  await session.restore();
  expect([session.phase, session.failure]).toEqual(["failed", "Identity is unavailable; restart the app"]);
});

it("opens signed in from the account as last seen when the account service cannot be reached", async () => {
  const answers: Record<string, unknown> = { identity_restore: "k", account_me: signed, account_status: "accounts.example" };
  use_bridge({ invoke: async (cmd) => answers[cmd] ?? null });
  await session.restore();
  use_bridge({
    invoke: async (cmd) => {
      if (cmd === "account_me") throw "Zuvo couldn't reach the account service. Check your connection and try again.";
      return answers[cmd] ?? null;
    },
  });
  session.signed = null;
  await session.restore();
  expect([session.phase, session.signed, session.unreachable]).toEqual([
    "signed-in",
    signed,
    "Zuvo couldn't reach the account service. Check your connection and try again.",
  ]);

  expect(session.holder()).toBe("Ada (a@b.example)");

  // Another key on the device does not open with this account's copy, and is named by its start.
  answers.identity_restore = "0123456789abcdef";
  session.signed = null;
  await session.restore();
  expect([session.phase, session.signed, session.holder()]).toEqual(["signed-in", null, "the key 01234567…"]);
});
