import { expect, it } from "vitest";
import { complete_mention, mention_query, mentioned_keys } from "./mentions";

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

it.each([
  ["hello @gr", "gr"],
  ["@", ""],
  ["mail ada@exa", undefined],
  ["@grace hopper", undefined],
  ["done", undefined],
])("sees %j as asking for %j", (typed, query) => {
  expect(mention_query(typed)).toBe(query);
});

it("puts the chosen name in place of what was typed", () => {
  expect(complete_mention("hi @gr and more", 6, "Grace Hopper")).toEqual({ text: "hi @Grace Hopper  and more", caret: 17 });
});
