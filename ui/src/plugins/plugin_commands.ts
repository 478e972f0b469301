// The plugin commands of the core, with their arguments and answers.
import { call } from "../commands/bridge";
import type { CatalogAnswer, FolderUpload, ImportPreview, ManagementAction } from "./plugin_records";

export const plugin_commands = {
  plugin_catalog: () => call<CatalogAnswer>("plugin_catalog"),
  plugin_change: (action: ManagementAction, id: string) => call<CatalogAnswer>("plugin_change", { action, id }),
  plugin_reload: (id: string) => call<CatalogAnswer>("plugin_reload", { id }),
  plugin_recover: () => call<CatalogAnswer>("plugin_recover"),
  plugin_update_check: (id: string) => call<string>("plugin_update_check", { id }),
  plugin_update_preview: (id: string) => call<ImportPreview>("plugin_update_preview", { id }),
  // Without an upload the core asks for a folder in its own dialog; null when that is cancelled.
  plugin_import_folder: (upload?: FolderUpload) =>
    call<ImportPreview | null>("plugin_import_folder", upload ? { upload } : {}),
  plugin_import_git: (repository: string, reference: string) =>
    call<ImportPreview>("plugin_import_git", { repository, reference }),
  plugin_import_install: (token: string, path: string) => call<CatalogAnswer>("plugin_import_install", { token, path }),
  plugin_import_discard: (token: string) => call<null>("plugin_import_discard", { token }),
  // The address of a new frame for the plugin's page at that revision.
  plugin_frame_open: (id: string, revision: string) => call<string>("plugin_frame_open", { id, revision }),
  // Forgets the frame at that address, so that nothing speaks for its plugin through it again.
  plugin_frame_close: (address: string) => call<null>("plugin_frame_close", { address }),
};
