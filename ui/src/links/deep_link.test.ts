import { describe, expect, it } from "vitest";
import { read_deep_link } from "./deep_link";

const channel = "0f8fad5b-d9cb-469f-a165-70867728950e";

describe("read_deep_link", () => {
  it.each([
    ["zuvo://community/relay.example", { kind: "community", host: "relay.example" }],
    ["zuvo://community/127.0.0.1:4443/", { kind: "community", host: "127.0.0.1:4443" }],
    ["zuvo://community/127.0.0.1%3A4443", { kind: "community", host: "127.0.0.1:4443" }],
    [`zuvo://channel/Relay.Example/${channel}`, { kind: "channel", host: "relay.example", channel }],
    ["zuvo://invite/invite-1-link", { kind: "invitation", token: "invite-1-link" }],
    ["zuvo://invite/Ab_9-z/", { kind: "invitation", token: "Ab_9-z" }],
    [`zuvo://invite/${"t".repeat(128)}`, { kind: "invitation", token: "t".repeat(128) }],
  ])("reads %s", (link, read) => {
    expect(read_deep_link(link)).toEqual(read);
  });

  it.each([
    "zuvo:",
    "zuvo://",
    "https://relay.example/",
    "zuvo://community/",
    "zuvo://community/relay.example/extra",
    "zuvo://channel/relay.example",
    `zuvo://channel/relay.example/${channel.toUpperCase()}`,
    `zuvo://channel/relay.example/${channel}/more`,
    "zuvo://community/relay.example?x=1",
    "zuvo://community/a%2Fb",
    "zuvo://community/%E0%A4%A",
    "zuvo://somewhere/relay.example",
    "zuvo://invite/",
    "zuvo://invite/abc/def",
    "zuvo://invite/abc?from=mail",
    "zuvo://invite/a.b",
    "zuvo://invite/a%20b",
    "zuvo://invite/caf\u00e9",
    `zuvo://invite/${"t".repeat(129)}`,
    "zuvo://Invite/abc",
  ])("does not understand %s", (link) => {
    expect(read_deep_link(link)).toEqual({ kind: "unknown", link });
  });
});
