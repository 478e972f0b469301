import { afterEach, expect, it } from "vitest";
import { use_bridge } from "../commands/bridge";
import { chat_template, publish, refusal_text } from "./publish";

afterEach(() => use_bridge(undefined));

it.each([
  [{ status: 403, body: '{"message":"blocked: not a member"}' }, "blocked: not a member"],
  [{ status: 400, body: '{"error":"invalid: bad tag"}' }, "invalid: bad tag"],
  [{ status: 400, body: "duplicate: already have this event" }, "duplicate: already have this event"],
  [{ status: 502, body: "<html>Bad gateway</html>" }, "The relay could not take the message. Try again."],
  [{ status: 400, body: "{}" }, "Something went wrong. Try again."],
])("a refusal %j reads %j", (answer, text) => {
  expect(refusal_text(answer)).toBe(text);
});

it("tags the channel, the thread and each person mentioned once", () => {
  expect(chat_template("g", "hi", ["aa", "aa", "bb"], "root-id").tags).toEqual([
    ["h", "g"],
    ["e", "root-id", "", "root"],
    ["p", "aa"],
    ["p", "bb"],
  ]);
});

it("has the core sign the message and posts exactly that event to /events", async () => {
  const calls: [string, Record<string, unknown>][] = [];
  use_bridge({
    invoke: async (cmd, args = {}) => {
      calls.push([cmd, args]);
      if (cmd === "relay_sign") return { ...(args.event as object), id: "i", pubkey: "p", sig: "s" };
      return { status: 200, headers: {}, body: '{"ok":true}' };
    },
  });
  const signed = await publish("https://relay.example.org/", chat_template("g", "hi", []));
  expect(calls.map(([cmd]) => cmd)).toEqual(["relay_sign", "relay_http"]);
  expect(calls[1][1]).toMatchObject({ community: "https://relay.example.org/", method: "POST", path: "/events" });
  expect(JSON.parse(calls[1][1].body as string)).toEqual(signed);
});

it("fails with the relay's reason when it refuses", async () => {
  use_bridge({
    invoke: async (cmd, args = {}) =>
      cmd === "relay_sign" ? { ...(args.event as object), id: "i", pubkey: "p", sig: "s" } : { status: 403, headers: {}, body: '{"message":"restricted"}' },
  });
  await expect(publish("https://relay.example.org/", chat_template("g", "hi", []))).rejects.toThrow("restricted");
});
