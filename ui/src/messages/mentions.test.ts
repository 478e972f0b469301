import { expect, it } from "vitest";
import { mentioned_keys } from "./mentions";

const names = { aa: "Ada", bb: "Bo", cc: "Ada Lovelace" };

it.each([
  ["hello @Ada", ["aa"]],
  ["@bo, look", ["bb"]],
  ["ping @ada lovelace", ["aa", "cc"]],
  ["@Adam is someone else", []],
  ["mail ada@example.org", []],
  ["no one", []],
])("%j tags %j", (text, keys) => {
  expect(mentioned_keys(text, names).sort()).toEqual(keys);
});
