import { describe, expect, it } from "vitest";
import { fitted, has_transparency, renamed, worth_shrinking } from "./shrink_rules";

describe("pasted pictures", () => {
  it.each([
    [[3840, 2160], [2560, 1440]],
    [[1000, 4000], [640, 2560]],
    [[800, 600], [800, 600]],
  ])("fits %j into %j", ([width, height], expected) => {
    expect(fitted(width, height)).toEqual({ width: expected[0], height: expected[1] });
  });

  it.each([
    [{ type: "image/png", size: 2_000_000 }, true],
    [{ type: "image/png", size: 100_000 }, false],
    [{ type: "image/jpeg", size: 2_000_000 }, false],
  ])("shrinks %j: %s", (file, expected) => {
    expect(worth_shrinking(file)).toBe(expected);
  });

  it("tells transparent pixels from opaque ones", () => {
    expect(has_transparency(new Uint8ClampedArray([1, 2, 3, 255, 4, 5, 6, 255]))).toBe(false);
    expect(has_transparency(new Uint8ClampedArray([1, 2, 3, 255, 4, 5, 6, 0]))).toBe(true);
  });

  it.each([
    ["Screenshot.png", "jpg", "Screenshot.jpg"],
    ["image", "webp", "image.webp"],
    [".png", "jpg", "pasted image.jpg"],
  ])("names %s as %s", (name, extension, expected) => {
    expect(renamed(name, extension)).toBe(expected);
  });
});
