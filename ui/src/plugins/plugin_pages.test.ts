import { afterEach, describe, expect, it } from "vitest";
import { use_bridge } from "../commands/bridge";
import { PluginPages } from "./plugin_pages.svelte";
import type { CatalogEntry } from "./plugin_records";

const entry = (revision: string): CatalogEntry => ({
  manifest: { id: "test.notes", name: "Test notes", apiVersion: 1 },
  source: "external",
  enabled: true,
  revision,
  hasSignature: false,
  reloadable: true,
});

// A core that opens frames at numbered addresses and records every command.
function core(failing_close = "") {
  const sent: [string, Record<string, unknown> | undefined][] = [];
  let frames = 0;
  use_bridge({
    invoke: async (cmd, args) => {
      sent.push([cmd, args]);
      if (cmd === "plugin_frame_open") return `zuvo-plugin://frame${++frames}/`;
      if (failing_close) throw failing_close;
      return null;
    },
  });
  return sent;
}

afterEach(() => use_bridge(undefined));

describe("the open plugin pages", () => {
  it("has the core forget a frame once its page is replaced by another revision or closed", async () => {
    const sent = core();
    const pages = new PluginPages();
    await pages.show(entry("a"));
    await pages.show(entry("a"));
    await pages.show(entry("b"));
    expect(pages.open.map((page) => page.address)).toEqual(["zuvo-plugin://frame2/"]);
    await pages.close("test.notes");
    await pages.close("test.notes");
    expect(pages.open).toEqual([]);
    expect(pages.shown).toBeNull();
    expect(sent).toEqual([
      ["plugin_frame_open", { id: "test.notes", revision: "a" }],
      ["plugin_frame_open", { id: "test.notes", revision: "b" }],
      ["plugin_frame_close", { address: "zuvo-plugin://frame1/" }],
      ["plugin_frame_close", { address: "zuvo-plugin://frame2/" }],
    ]);
  });

  it("closes the page even when the core fails to forget its frame, and shows why", async () => {
    core("Plugin home must be an absolute path");
    const pages = new PluginPages();
    await pages.show(entry("a"));
    await pages.close("test.notes");
    expect(pages.open).toEqual([]);
    expect(pages.failure).toBe("Plugin home must be an absolute path");
  });
});
