// The window's keyboard shortcuts: which action a key press asks for, and the sheet that lists them.
export type Action = "switcher" | "next-unread" | "previous-unread" | "close" | "shortcuts" | "next-area" | "previous-area";

interface KeyPress {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  // True when the press lands in a field where "?" is typed rather than asked.
  typing: boolean;
}

export function action_of(press: KeyPress): Action | undefined {
  const control = press.ctrlKey || press.metaKey;
  if (control && !press.altKey && press.key.toLowerCase() === "k") return "switcher";
  if (press.altKey && press.shiftKey && press.key === "ArrowDown") return "next-unread";
  if (press.altKey && press.shiftKey && press.key === "ArrowUp") return "previous-unread";
  if (press.key === "Escape") return "close";
  if (press.key === "F6" && !control && !press.altKey) return press.shiftKey ? "previous-area" : "next-area";
  if (!press.typing && !control && !press.altKey && press.key === "?") return "shortcuts";
  return undefined;
}

export const shortcut_sheet: { keys: string; does: string }[] = [
  { keys: "Ctrl+K", does: "Jump to a channel or conversation" },
  { keys: "Alt+Shift+↓", does: "Next unread channel" },
  { keys: "Alt+Shift+↑", does: "Previous unread channel" },
  { keys: "Enter", does: "Send the message" },
  { keys: "Shift+Enter", does: "New line in the message" },
  { keys: "F6 / Shift+F6", does: "Next or previous area of the window" },
  { keys: "↑ / ↓ in the message list", does: "Move between messages" },
  { keys: "Page Up / Page Down, Home / End", does: "Ten messages up or down, the first or the newest" },
  { keys: "Escape", does: "Close the pane or dialog" },
  { keys: "?", does: "Show these shortcuts" },
];
