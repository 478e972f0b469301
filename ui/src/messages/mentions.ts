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
