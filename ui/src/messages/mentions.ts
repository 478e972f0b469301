// The people a message names with "@" and their profile name, so that it can tag them.
export function mentioned_keys(text: string, names: Record<string, string>): string[] {
  const lowered = text.toLowerCase();
  return Object.entries(names)
    .filter(([, name]) => {
      const at = lowered.indexOf(`@${name.toLowerCase()}`);
      if (at < 0) return false;
      const after = lowered.charAt(at + name.length + 1);
      return after === "" || !/[\p{L}\p{N}_]/u.test(after);
    })
    .map(([key]) => key);
}

// The name being typed after an "@" just before the caret, if any.
export function mention_query(before_caret: string): string | undefined {
  const typed = /(?:^|\s)@([\p{L}\p{N}_.-]{0,32})$/u.exec(before_caret);
  return typed?.[1];
}

// The text with the typed "@…" before the caret replaced by the chosen name, and the new caret.
export function complete_mention(text: string, caret: number, name: string): { text: string; caret: number } {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf("@");
  const inserted = `@${name} `;
  return { text: before.slice(0, at) + inserted + text.slice(caret), caret: at + inserted.length };
}
