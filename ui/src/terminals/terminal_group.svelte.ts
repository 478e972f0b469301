// The terminals of one conversation pane, under one owner of the core's: opened one after
// another, each closed alone, and all of them closed with their owner when the pane goes.
import { failure_text } from "../commands/bridge";
import { terminal_commands, type TerminalContext } from "./terminal_commands";
import { input_pieces, read_output, terminal_size } from "./terminal_io";

export interface TerminalEntry {
  key: string;
  title: string;
}

// What a live terminal needs of the emulator drawing it.
export interface TerminalScreen {
  write(bytes: Uint8Array): void;
  ended(text: string | null, exit_code: number | null): void;
}

export class TerminalGroup {
  readonly context: TerminalContext;
  entries = $state<TerminalEntry[]>([]);
  active = $state("");
  failure = $state("");
  #owner: Promise<string> | undefined;
  #ids = new Map<string, string>();
  // Each terminal's id once its shell has started; input typed before waits for it.
  #spawned = new Map<string, Promise<string>>();
  // Writes go one after another, each once the last is answered, so that keys keep their order.
  #writing: Promise<unknown> = Promise.resolve();
  #closed = false;
  #opened = 0;

  constructor(context: TerminalContext) {
    this.context = context;
  }

  #owner_id(): Promise<string> {
    this.#owner ??= terminal_commands.terminal_create_owner();
    return this.#owner;
  }

  add(): void {
    this.#opened += 1;
    const entry = { key: crypto.randomUUID(), title: `Terminal ${this.#opened}` };
    this.entries = [...this.entries, entry];
    this.active = entry.key;
  }

  // Starts the entry's shell at the emulator's size and reads it until it ends or is closed.
  async start(key: string, cols: number, rows: number, screen: TerminalScreen): Promise<void> {
    const size = terminal_size(cols, rows);
    const spawned = this.#owner_id().then((owner) =>
      terminal_commands.terminal_spawn(owner, this.context, size.cols, size.rows),
    );
    this.#spawned.set(key, spawned);
    try {
      const owner = await this.#owner_id();
      const id = await spawned;
      if (this.#closed || !this.entries.some((entry) => entry.key === key)) {
        await terminal_commands.terminal_close(owner, id);
        return;
      }
      this.#ids.set(key, id);
      while (this.#ids.get(key) === id) {
        const output = read_output(await terminal_commands.terminal_read(owner, id));
        if (output.bytes.length) screen.write(output.bytes);
        if (output.ended) {
          screen.ended(null, output.exit_code);
          return;
        }
      }
    } catch (reason) {
      if (this.#ids.has(key) || !this.#closed) screen.ended(failure_text(reason), null);
    }
  }

  write(key: string, data: string): Promise<unknown> {
    const spawned = this.#spawned.get(key);
    if (!spawned) return Promise.resolve();
    this.#writing = this.#writing.then(async () => {
      const id = await spawned;
      if (this.#closed || this.#spawned.get(key) !== spawned) return;
      const owner = await this.#owner_id();
      for (const piece of input_pieces(data)) await terminal_commands.terminal_write(owner, id, piece);
    }).catch((reason) => (this.failure = failure_text(reason)));
    return this.#writing;
  }

  async resize(key: string, cols: number, rows: number): Promise<void> {
    const id = this.#ids.get(key);
    if (!id) return;
    const size = terminal_size(cols, rows);
    const owner = await this.#owner_id();
    await terminal_commands.terminal_resize(owner, id, size.cols, size.rows).catch((reason) => (this.failure = failure_text(reason)));
  }

  async close(key: string): Promise<void> {
    const id = this.#ids.get(key);
    this.#ids.delete(key);
    this.#spawned.delete(key);
    const index = this.entries.findIndex((entry) => entry.key === key);
    this.entries = this.entries.filter((entry) => entry.key !== key);
    if (this.active === key) this.active = this.entries[Math.max(0, index - 1)]?.key ?? "";
    if (!id) return;
    const owner = await this.#owner_id();
    await terminal_commands.terminal_close(owner, id).catch((reason) => (this.failure = failure_text(reason)));
  }

  // Every terminal of the pane, with their owner.
  async close_all(): Promise<void> {
    this.#closed = true;
    this.#ids.clear();
    this.#spawned.clear();
    this.entries = [];
    if (!this.#owner) return;
    const owner = await this.#owner.catch(() => null);
    if (owner) await terminal_commands.terminal_close_owner(owner).catch(() => undefined);
  }
}
