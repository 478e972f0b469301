// The terminal emulator, loaded when the first terminal opens so that the page's start does not
// carry it.
import type { Terminal } from "@xterm/xterm";
import type { FitAddon } from "@xterm/addon-fit";

export interface Emulator {
  terminal: Terminal;
  fit: FitAddon;
}

export async function make_emulator(dark: boolean): Promise<Emulator> {
  const [{ Terminal }, { FitAddon }] = await Promise.all([
    import("@xterm/xterm"),
    import("@xterm/addon-fit"),
    import("@xterm/xterm/css/xterm.css"),
  ]);
  const terminal = new Terminal({
    cursorBlink: true,
    fontFamily: "ui-monospace, 'DejaVu Sans Mono', monospace",
    fontSize: 13,
    scrollback: 5000,
    theme: dark ? { background: "#111315", foreground: "#e8e9ea" } : { background: "#ffffff", foreground: "#1d1c1d", cursor: "#1d1c1d", selectionBackground: "#c8dcd5" },
  });
  const fit = new FitAddon();
  terminal.loadAddon(fit);
  return { terminal, fit };
}
