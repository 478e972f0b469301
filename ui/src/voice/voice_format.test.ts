import { describe, expect, it } from "vitest";
import { elapsed_text, voice_format } from "./voice_format";

describe("voice_format", () => {
  it.each([
    [["audio/ogg;codecs=opus", "audio/mp4"], "voice:ogg"],
    [["audio/mp4", "audio/webm"], "voice:mov"],
    [["audio/webm"], null],
  ])("records in the first form the core reads of %j", (supported, preparation) => {
    expect(voice_format((mime) => supported.includes(mime))?.preparation ?? null).toBe(preparation);
  });

  it.each([
    [0, "0:00"],
    [9.7, "0:09"],
    [75, "1:15"],
  ])("shows %s seconds as %s", (seconds, text) => {
    expect(elapsed_text(seconds)).toBe(text);
  });
});
