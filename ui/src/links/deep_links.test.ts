import { afterEach, describe, expect, it } from "vitest";
import { use_bridge } from "../commands/bridge";
import { DeepLinks, type LinkTargets } from "./deep_links.svelte";

const channel = "0f8fad5b-d9cb-469f-a165-70867728950e";

afterEach(() => use_bridge(undefined));

// The signed-in window of a person in relay.example only, noting what it was asked to open.
function window_in_relay_example(): LinkTargets & { opened: string[] } {
  const opened: string[] = [];
  return {
    opened,
    open_community: (host) => (opened.push(host), host === "relay.example"),
    open_channel: (host, id) => (opened.push(`${host}/${id}`), host === "relay.example"),
  };
}

describe("links followed", () => {
  it("opens a place at sign-in that was followed while signed out, and only the newest", () => {
    const links = new DeepLinks();
    links.open("zuvo://community/other.example");
    links.open(`zuvo://channel/relay.example/${channel}`);
    expect(links.said).toBe("");

    const targets = window_in_relay_example();
    links.attach(targets);
    expect([targets.opened, links.waiting]).toEqual([[`relay.example/${channel}`], null]);
  });

  it("opens places at once while signed in, and says which community is not joined", () => {
    const links = new DeepLinks();
    const targets = window_in_relay_example();
    links.attach(targets);
    links.open("zuvo://community/other.example");
    expect(links.said).toBe("The link names the community other.example, which you have not joined.");
    links.open("zuvo://community/relay.example");
    expect([targets.opened, links.said]).toEqual([["other.example", "relay.example"], ""]);
  });

  it("holds an invitation for the screen that takes it, signed in or out", () => {
    const links = new DeepLinks();
    links.open("zuvo://invite/invite-3-link");
    expect([links.invitation, links.waiting]).toEqual(["invite-3-link", null]);
    expect(links.take_invitation()).toBe("invite-3-link");
    expect(links.take_invitation()).toBeNull();

    links.attach(window_in_relay_example());
    links.open("zuvo://invite/invite-4-link");
    expect(links.invitation).toBe("invite-4-link");
  });

  it("answers a malformed invitation with the text for a link not understood", () => {
    const links = new DeepLinks();
    links.open("zuvo://invite/not.a.token");
    expect([links.said, links.invitation]).toEqual(["Zuvo could not understand the link “zuvo://invite/not.a.token”.", null]);
  });

  it("takes every waiting link from the core in order", async () => {
    use_bridge({ invoke: async () => ["zuvo://invite/first", "zuvo://invite/second", "zuvo://somewhere"] });
    const links = new DeepLinks();
    await links.take();
    expect([links.invitation, links.said]).toEqual(["second", "Zuvo could not understand the link “zuvo://somewhere”."]);
  });
});
