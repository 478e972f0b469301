import { expect, it } from "vitest";
import { action_of } from "./shortcuts";

const press = (key: string, extra: Partial<Parameters<typeof action_of>[0]> = {}) => ({
  key,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  typing: false,
  ...extra,
});

it.each([
  [press("k", { ctrlKey: true }), "switcher"],
  [press("K", { ctrlKey: true, shiftKey: true }), "switcher"],
  [press("ArrowDown", { altKey: true, shiftKey: true }), "next-unread"],
  [press("ArrowUp", { altKey: true, shiftKey: true }), "previous-unread"],
  [press("ArrowDown", { altKey: true }), undefined],
  [press("Escape", { typing: true }), "close"],
  [press("?", { shiftKey: true }), "shortcuts"],
  [press("?", { shiftKey: true, typing: true }), undefined],
  [press("k"), undefined],
  [press("F6"), "next-area"],
  [press("F6", { shiftKey: true, typing: true }), "previous-area"],
  [press("F6", { ctrlKey: true }), undefined],
])("%j asks for %s", (key, action) => {
  expect(action_of(key)).toBe(action);
});
