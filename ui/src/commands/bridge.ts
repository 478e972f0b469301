// The road to the core. The window shell injects its IPC bridge into the application's own
// pages, and /scripts/invoke.js (shared with the huddle page) wraps it as window.zuvo; this
// module is the only place the page reaches it. Every failure arrives here as a plain text.

// A channel of the bridge: the core streams a command's events into it (named in a header).
export interface BridgeChannel {
  close(): void;
}

export interface ZuvoBridge {
  invoke(cmd: string, args?: Record<string, unknown>, options?: Record<string, unknown>): Promise<unknown>;
  invokeRaw?(cmd: string, headers: Record<string, string | BridgeChannel>, bytes: Uint8Array): Promise<unknown>;
  Channel?: new (onmessage: (event: unknown) => void) => BridgeChannel;
}

declare global {
  interface Window {
    zuvo?: ZuvoBridge;
    __ZUVO_WINDOW_CONTROLS__?: { minimize: boolean; maximize: boolean };
  }
}

export const generic_failure_text = "Something went wrong. Try again.";
export const no_bridge_text = "Zuvo's window shell is not available on this page";

// The text a person is shown for a failure: the core's own text as it stands, the `message` of
// the object form some commands answer with, and never a raw JSON.
export function failure_text(failure: unknown): string {
  if (typeof failure === "string" && failure.trim() !== "") return failure;
  if (failure instanceof Error && failure.message) return failure.message;
  if (failure && typeof failure === "object") {
    const message = (failure as { message?: unknown }).message;
    if (typeof message === "string" && message.trim() !== "") return message;
  }
  return generic_failure_text;
}

export class CommandFailure extends Error {}

let bridge_override: ZuvoBridge | undefined;

// Tests hand in their own bridge; the page uses the shell's.
export function use_bridge(bridge: ZuvoBridge | undefined): void {
  bridge_override = bridge;
}

function current_bridge(): ZuvoBridge {
  const bridge = bridge_override ?? (typeof window === "undefined" ? undefined : window.zuvo);
  if (!bridge) throw new CommandFailure(no_bridge_text);
  return bridge;
}

async function answered<T>(asked: () => Promise<unknown>): Promise<T> {
  try {
    return (await asked()) as T;
  } catch (failure) {
    // The value the core rejected with stays as the cause, for commands that fail with a record.
    throw new CommandFailure(failure_text(failure), { cause: failure });
  }
}

export async function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = current_bridge();
  return answered<T>(() => bridge.invoke(cmd, args));
}

// A command that takes raw bytes and text headers rather than JSON arguments.
export async function call_raw<T>(
  cmd: string,
  headers: Record<string, string | BridgeChannel>,
  bytes: Uint8Array = new Uint8Array(),
): Promise<T> {
  const bridge = current_bridge();
  if (!bridge.invokeRaw) throw new CommandFailure(no_bridge_text);
  const raw = bridge.invokeRaw.bind(bridge);
  return answered<T>(() => raw(cmd, headers, bytes));
}

// A channel whose events the core sends while one command runs; closed by its owner after.
export function open_channel<T>(onmessage: (event: T) => void): BridgeChannel {
  const bridge = current_bridge();
  if (!bridge.Channel) throw new CommandFailure(no_bridge_text);
  return new bridge.Channel((event) => onmessage(event as T));
}
