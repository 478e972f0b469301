import { expect, it } from "vitest";
import { switcher_matches } from "./switcher";

const places = ["general", "random", "design-general", "Gen Z", "support"].map((title) => ({ title }));

it.each([
  ["gen", ["Gen Z", "general", "design-general"]],
  ["  RAN ", ["random"]],
  ["zzz", []],
  ["", ["design-general", "Gen Z", "general", "random", "support"]],
])("%j finds %j", (query, titles) => {
  expect(switcher_matches(places, query).map((place) => place.title)).toEqual(titles);
});
