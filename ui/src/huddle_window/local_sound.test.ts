import { describe, expect, it } from "vitest";
import { level_of } from "./local_sound";

describe("level_of", () => {
  it.each([
    ["silence", new Uint8Array(64).fill(128), 0],
    ["nothing", new Uint8Array(0), 0],
    ["a full swing, held to the top", Uint8Array.from({ length: 64 }, (_, i) => (i % 2 ? 255 : 0)), 1],
  ])("%s", (_, samples, expected) => {
    expect(level_of(samples)).toBeCloseTo(expected, 2);
  });
});
