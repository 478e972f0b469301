// The next (or previous) channel with unread messages after the open one, in sidebar order,
// wrapping around; nothing when no channel is unread.
export function next_unread(order: string[], unread: Set<string>, open: string | null, direction: 1 | -1): string | undefined {
  const candidates = order.filter((id) => unread.has(id) && id !== open);
  if (candidates.length === 0) return undefined;
  const at = open === null ? (direction === 1 ? -1 : order.length) : order.indexOf(open);
  const ahead = candidates.filter((id) => (order.indexOf(id) - at) * direction > 0);
  if (ahead.length) return direction === 1 ? ahead[0] : ahead[ahead.length - 1];
  return direction === 1 ? candidates[0] : candidates[candidates.length - 1];
}
