// The plugins of this device's profile as the core lists them, the one import under review, and
// what each update check found. Every change answers the catalog anew, which replaces the list.
import { PendingAction } from "../shared/pending_action.svelte";
import { plugin_commands } from "./plugin_commands";
import { folder_upload, type PickedFolder } from "./folder_upload";
import type { CatalogAnswer, CatalogEntry, ImportPreview, ManagementAction } from "./plugin_records";

export class Plugins {
  answer = $state<CatalogAnswer | null>(null);
  preview = $state<ImportPreview | null>(null);
  // By plugin id: what the last update check said.
  updates = $state<Record<string, string>>({});
  readonly action = new PendingAction();

  get entries(): CatalogEntry[] {
    return this.answer?.status === "ready" ? this.answer.catalog.plugins : [];
  }

  load(): Promise<void> {
    return this.action.run(async () => {
      this.answer = await plugin_commands.plugin_catalog();
    });
  }

  change(action: ManagementAction, id: string): Promise<void> {
    return this.action.run(async () => {
      this.answer = await plugin_commands.plugin_change(action, id);
    });
  }

  reload(id: string): Promise<void> {
    return this.action.run(async () => {
      this.answer = await plugin_commands.plugin_reload(id);
    });
  }

  recover(): Promise<void> {
    return this.action.run(async () => {
      this.answer = await plugin_commands.plugin_recover();
    });
  }

  check_update(entry: CatalogEntry): Promise<void> {
    return this.action.run(async () => {
      const revision = await plugin_commands.plugin_update_check(entry.manifest.id);
      this.updates = {
        ...this.updates,
        [entry.manifest.id]: revision === entry.revision ? "Up to date" : "Its folder holds a newer version",
      };
    });
  }

  preview_update(id: string): Promise<void> {
    return this.action.run(async () => {
      this.preview = await plugin_commands.plugin_update_preview(id);
    });
  }

  import_dropped(folder: PickedFolder): Promise<void> {
    return this.action.run(async () => {
      this.preview = await plugin_commands.plugin_import_folder(await folder_upload(folder));
    });
  }

  // The core's own folder dialog; cancelling it leaves no preview.
  import_chosen(): Promise<void> {
    return this.action.run(async () => {
      this.preview = await plugin_commands.plugin_import_folder();
    });
  }

  import_git(repository: string, reference: string): Promise<void> {
    return this.action.run(async () => {
      this.preview = await plugin_commands.plugin_import_git(repository.trim(), reference.trim());
    });
  }

  // The preview stays after an install, so that its other plugins can be installed too.
  install(path: string): Promise<void> {
    const preview = this.preview;
    if (!preview) return Promise.resolve();
    return this.action.run(async () => {
      this.answer = await plugin_commands.plugin_import_install(preview.token, path);
    });
  }

  discard(): Promise<void> {
    const preview = this.preview;
    if (!preview) return Promise.resolve();
    return this.action.run(async () => {
      await plugin_commands.plugin_import_discard(preview.token);
      this.preview = null;
    });
  }

  // The plugin's name as the catalog last read gives it, else its id.
  name_of(id: string): string {
    return this.entries.find((entry) => entry.manifest.id === id)?.manifest.name ?? id;
  }

  installed(id: string): CatalogEntry | undefined {
    return this.entries.find((entry) => entry.source === "external" && entry.manifest.id === id);
  }
}

export const plugins = new Plugins();
