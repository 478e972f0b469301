import { expect, it } from "vitest";
import { tidy_code } from "./forms";

it.each([
  ["123456", "123456"],
  [" 123 456 ", "123456"],
  ["123-456", "123456"],
])("reads the typed code %j as %j", (typed, sent) => {
  expect(tidy_code(typed)).toBe(sent);
});
