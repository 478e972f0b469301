// The installed plugins' pages that are open, each in a frame the core opened for it. A page
// stays open, and keeps serving its tools, while another part of the window is shown; a page
// that is closed or replaced by another revision has the core forget its frame.
import { failure_text } from "../commands/bridge";
import { plugin_commands } from "./plugin_commands";
import type { CatalogEntry } from "./plugin_records";

export interface OpenPage {
  id: string;
  revision: string;
  name: string;
  address: string;
}

export class PluginPages {
  open = $state<OpenPage[]>([]);
  shown = $state<string | null>(null);
  failure = $state("");

  async show(entry: CatalogEntry): Promise<void> {
    this.failure = "";
    const id = entry.manifest.id;
    const already = this.open.find((page) => page.id === id);
    if (already && already.revision === entry.revision) {
      this.shown = id;
      return;
    }
    try {
      const address = await plugin_commands.plugin_frame_open(id, entry.revision);
      const page = { id, revision: entry.revision, name: entry.manifest.name, address };
      const replaced = this.open.find((other) => other.id === id);
      this.open = [...this.open.filter((other) => other.id !== id), page];
      this.shown = id;
      if (replaced) await this.forget(replaced);
    } catch (failure) {
      this.failure = failure_text(failure);
    }
  }

  hide(): void {
    this.shown = null;
  }

  async close(id: string): Promise<void> {
    const closed = this.open.find((page) => page.id === id);
    this.open = this.open.filter((page) => page.id !== id);
    if (this.shown === id) this.shown = null;
    if (closed) await this.forget(closed);
  }

  private async forget(page: OpenPage): Promise<void> {
    try {
      await plugin_commands.plugin_frame_close(page.address);
    } catch (failure) {
      this.failure = failure_text(failure);
    }
  }

  name_of(id: string): string {
    return this.open.find((page) => page.id === id)?.name ?? id;
  }
}

export const plugin_pages = new PluginPages();
