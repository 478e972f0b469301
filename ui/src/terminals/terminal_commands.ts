// The core's local terminals, with their argument records and answers.
import { call } from "../commands/bridge";

// The conversation a terminal is opened from; its shell sees it in its environment.
export interface TerminalContext {
  channelId: string;
  channelName: string;
  threadId?: string;
  npub: string;
  relayUrl: string;
}

// What one read gives: the output since the last read (base64), and the shell's end.
export interface TerminalOutput {
  output: string;
  ended: boolean;
  exitCode: number | null;
}

export const terminal_commands = {
  terminal_create_owner: () => call<string>("terminal_create_owner"),
  terminal_spawn: (owner: string, context: TerminalContext, cols: number, rows: number) =>
    call<string>("terminal_spawn", { owner, context, cols, rows }),
  terminal_read: (owner: string, id: string) => call<TerminalOutput | string>("terminal_read", { owner, id }),
  terminal_write: (owner: string, id: string, data: string) => call<null>("terminal_write", { owner, id, data }),
  terminal_resize: (owner: string, id: string, cols: number, rows: number) =>
    call<null>("terminal_resize", { owner, id, cols, rows }),
  terminal_close: (owner: string, id: string) => call<null>("terminal_close", { owner, id }),
  terminal_close_owner: (owner: string) => call<null>("terminal_close_owner", { owner }),
};
