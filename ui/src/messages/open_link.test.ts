import { afterEach, expect, it } from "vitest";
import { use_bridge } from "../commands/bridge";
import { workspace } from "../communities/workspace.svelte";
import { deep_links } from "../links/deep_links.svelte";
import { open_link } from "./open_link";

// The addresses the desktop's opener was asked for; it refuses those of a refusing host.
function opener(): string[] {
  const asked: string[] = [];
  use_bridge({
    invoke: async (cmd, args = {}) => {
      if (cmd !== "shell:opener-open-url") throw `no answer to ${cmd}`;
      const url = String(args.url);
      if (url.includes("refusing.example")) throw "Failed to open url: no browser";
      asked.push(url);
      return null;
    },
  });
  return asked;
}

afterEach(() => {
  use_bridge(undefined);
  workspace.website = null;
});

it.each([
  ["https://example.com/notes", false, "", ["https://example.com/notes"], null],
  ["http://example.com/", false, "", ["http://example.com/"], null],
  ["https://example.com/pane", true, "", [], "https://example.com/pane"],
  ["https://refusing.example/", false, "The link did not open: Failed to open url: no browser", [], null],
  ["mailto:ada@example.org?subject=hi", false, "Write to ada@example.org", [], null],
  ["javascript:alert(1)", false, "", [], null],
  ["file:///etc/passwd", true, "", [], null],
])("%s (website pane asked: %s)", async (address, in_pane, said, opened, website) => {
  const asked = opener();
  expect(await open_link(address, in_pane)).toBe(said);
  expect(asked).toEqual(opened);
  expect(workspace.website).toBe(website);
});

it("hands a Zuvo link to the page's own links, not to the desktop", async () => {
  const asked = opener();
  expect(await open_link("zuvo://community/chat.example.org", false)).toBe("");
  expect(asked).toEqual([]);
  expect(deep_links.waiting).toEqual({ kind: "community", host: "chat.example.org" });
});
