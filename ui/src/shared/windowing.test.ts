import { describe, expect, it } from "vitest";
import { RowHeights } from "./windowing";

describe("RowHeights.window", () => {
  const rows = (count: number) => {
    const heights = new RowHeights(50);
    heights.resize(count);
    return heights;
  };

  it.each([
    { name: "the top", scroll: 0, start: 0, end: 6, before: 0 },
    { name: "the middle", scroll: 5000, start: 98, end: 106, before: 4900 },
    { name: "the bottom", scroll: 500_000 - 200, start: 9994, end: 10_000, before: 499_700 },
  ])("draws only the rows in view at $name of 10,000", ({ scroll, start, end, before }) => {
    const window = rows(10_000).window(scroll, 200, 2);
    expect(window).toMatchObject({ start, end, before });
    expect(window.before + (window.end - window.start) * 50 + window.after).toBe(500_000);
  });

  it("moves the rows below when one is measured taller", () => {
    const heights = rows(10);
    expect(heights.measure(0, 250)).toBe(200);
    expect(heights.measure(0, 250)).toBe(0);
    expect(heights.window(260, 100, 0)).toMatchObject({ start: 1, end: 4, before: 250 });
    expect(heights.total()).toBe(700);
  });

  it("keeps measured rows with their rows when older ones come in front", () => {
    const heights = rows(2);
    heights.measure(1, 100);
    heights.prepend(3);
    heights.resize(5);
    expect([heights.offset(4), heights.total()]).toEqual([200, 300]);
  });

  it("draws nothing for an empty list", () => {
    expect(rows(0).window(0, 500, 3)).toEqual({ start: 0, end: 0, before: 0, after: 0 });
  });
});
