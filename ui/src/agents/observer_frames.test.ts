import { describe, expect, it } from "vitest";
import { add_frames, format_bytes, frame_text } from "./observer_frames";

const frame = (id: string, createdAt: number) => ({ agent: "a", id, createdAt, plaintext: "{}" });

describe("observer frames", () => {
  it("keeps each frame once, newest first, and only so many", () => {
    const kept = add_frames([frame("b", 2)], [frame("a", 3), frame("b", 2), frame("c", 1)], 2);
    expect(kept.map((shown) => shown.id)).toEqual(["a", "b"]);
  });

  it.each([
    ['{"step":"plan"}', '{\n  "step": "plan"\n}'],
    ['"thinking"', "thinking"],
    ["42", "42"],
    ["not json", "not json"],
  ])("shows the plaintext %s", (plaintext, shown) => {
    expect(frame_text(plaintext)).toBe(shown);
  });

  it.each([
    [0, "0 bytes"],
    [1536, "1.5 KB"],
    [536870912, "512 MB"],
  ])("writes %d bytes as %s", (bytes, text) => {
    expect(format_bytes(bytes)).toBe(text);
  });
});
