import { describe, expect, it } from "vitest";
import { day_label, moment_text, time_formatter } from "./time";

it.each([
  ["h23", "14:05"],
  ["h12", "2:05 PM"],
] as const)("writes times in the %s cycle", (cycle, text) => {
  expect(time_formatter(cycle, "en-US").format(new Date(2026, 0, 2, 14, 5))).toBe(text);
});

it("names today and yesterday, and other days by their date", () => {
  const today = new Date(2026, 5, 10, 9, 0);
  const at = (day: number, hour: number) => new Date(2026, 5, day, hour, 0).getTime() / 1000;
  expect([day_label(at(10, 1), today), day_label(at(9, 23), today), day_label(at(3, 12), today, "en-US")]).toEqual([
    "Today",
    "Yesterday",
    "Wednesday, June 3",
  ]);
  const older = new Date(2023, 10, 14, 12, 0).getTime() / 1000;
  expect(day_label(older, today, "en-US")).toBe("Tuesday, November 14, 2023");
});

it("writes other days in each locale asked for, however often it is asked", () => {
  const today = new Date(2026, 5, 10, 9, 0);
  const day = new Date(2026, 5, 3, 12, 0).getTime() / 1000;
  expect(["en-US", "de-DE", "en-US"].map((locale) => day_label(day, today, locale))).toEqual([
    "Wednesday, June 3",
    "Mittwoch, 3. Juni",
    "Wednesday, June 3",
  ]);
});

describe("moment_text", () => {
  it.each([
    ["2030-01-01T00:00:00Z", true],
    ["not a date", false],
  ])("writes %s as a date only when it is one", (text, is_date) => {
    expect(moment_text(text, "en-GB") === text).toBe(!is_date);
  });
});
