import { afterEach, expect, it } from "vitest";
import { use_bridge } from "../commands/bridge";
import { channel_changes, creation_template, details_template } from "./channel_changes";
import type { Channel } from "./channels";

afterEach(() => use_bridge(undefined));

const id = "0f0e0d0c-0b0a-4908-8706-050403020100";

it("lays a new channel out as the relay's creation rules ask, the about only when given", () => {
  expect(creation_template(id, { name: " design ", about: "", visibility: "private" }).tags).toEqual([
    ["h", id],
    ["name", "design"],
    ["visibility", "private"],
    ["channel_type", "stream"],
  ]);
  expect(creation_template(id, { name: "design", about: "Pixels", visibility: "open" }).tags.at(-1)).toEqual(["about", "Pixels"]);
});

it("writes details in the order h, name, about, visibility", () => {
  const template = details_template(id, { name: "design", about: "", visibility: "open" });
  expect([template.kind, template.content, template.tags]).toEqual([
    9002,
    "",
    [["h", id], ["name", "design"], ["about", ""], ["visibility", "open"]],
  ]);
});

it("has a join signed on the lifecycle route, posts it as signed and reads a refusal as its text", async () => {
  const sent: unknown[] = [];
  const signed = { kind: 9021, created_at: 1, tags: [["h", id]], content: "", id: "e1", pubkey: "aa", sig: "s1" };
  use_bridge({
    invoke: async (cmd, args) => {
      sent.push([cmd, args]);
      if (cmd === "relay_channel_sign") return signed;
      return { status: 403, headers: {}, body: '{"message":"restricted: invitation needed"}' };
    },
  });
  const channel = { id } as Channel;
  await expect(channel_changes.join("https://relay.example.org/", channel)).rejects.toThrow("restricted: invitation needed");
  expect(sent).toMatchObject([
    ["relay_channel_sign", { route: "channel-lifecycle", event: { kind: 9021, tags: [["h", id]] } }],
    ["relay_channel_publish", { route: "channel-lifecycle", event: signed }],
  ]);
});
