import { afterEach, describe, expect, it } from "vitest";
import { use_bridge } from "../commands/bridge";
import { Plugins } from "./plugins.svelte";
import type { CatalogAnswer, CatalogEntry, ImportPreview } from "./plugin_records";

const entry: CatalogEntry = {
  manifest: { id: "test.notes", name: "Test notes", apiVersion: 1 },
  source: "external",
  enabled: false,
  revision: "a".repeat(64),
  hasSignature: false,
  reloadable: true,
};
const ready: CatalogAnswer = { status: "ready", catalog: { profile: "default", location: "/p", plugins: [entry] }, externalPluginsPaused: false };
const preview: ImportPreview = { token: "t".repeat(64), source: "Dropped folder: x", commit: null, candidates: [], warnings: [] };

// A core that answers each command from the table, a text thrown as its failure.
function core(answers: Record<string, unknown>) {
  const sent: [string, Record<string, unknown> | undefined][] = [];
  use_bridge({
    invoke: async (cmd, args) => {
      sent.push([cmd, args]);
      const answer = answers[cmd];
      if (answer instanceof Error) throw answer.message;
      return answer;
    },
  });
  return sent;
}

afterEach(() => use_bridge(undefined));

describe("the plugins page's state", () => {
  it("keeps a preview across installs until it is discarded, and redraws from each catalog answer", async () => {
    const sent = core({ plugin_import_folder: preview, plugin_import_install: ready, plugin_import_discard: null });
    const plugins = new Plugins();
    await plugins.import_dropped({ source: "x", files: [] });
    await plugins.install(".");
    expect(plugins.preview).toEqual(preview);
    expect(plugins.entries).toEqual([entry]);
    await plugins.discard();
    expect(plugins.preview).toBeNull();
    expect(sent).toEqual([
      ["plugin_import_folder", { upload: { source: "x", files: [] } }],
      ["plugin_import_install", { token: preview.token, path: "." }],
      ["plugin_import_discard", { token: preview.token }],
    ]);
  });

  it("tells whether the saved folder holds another version, and shows a failure's text as it stands", async () => {
    const plugins = new Plugins();
    core({ plugin_update_check: entry.revision });
    await plugins.check_update(entry);
    expect(plugins.updates["test.notes"]).toBe("Up to date");
    core({ plugin_update_check: "b".repeat(64) });
    await plugins.check_update(entry);
    expect(plugins.updates["test.notes"]).toBe("Its folder holds a newer version");
    core({ plugin_update_check: new Error("Plugin has no saved folder source") });
    await plugins.check_update(entry);
    expect(plugins.action.failure).toBe("Plugin has no saved folder source");
  });
});
