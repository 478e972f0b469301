import { expect, it } from "vitest";
import { next_unread } from "./unread_order";

const order = ["a", "b", "c", "d"];

it.each([
  [new Set(["c"]), "a", 1, "c"],
  [new Set(["a", "c"]), "c", 1, "a"],
  [new Set(["a", "c"]), "b", -1, "a"],
  [new Set(["b", "d"]), "a", -1, "d"],
  [new Set(["b", "d"]), null, 1, "b"],
  [new Set(["b", "d"]), null, -1, "d"],
  [new Set(["b"]), "b", 1, undefined],
  [new Set<string>(), "a", 1, undefined],
] as const)("from the unread %j at %j going %i opens %j", (unread, open, direction, next) => {
  expect(next_unread(order, new Set(unread), open, direction)).toBe(next);
});
