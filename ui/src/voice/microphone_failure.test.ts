import { describe, expect, it } from "vitest";
import { microphone_failure_text } from "./microphone_failure";

describe("microphone_failure_text", () => {
  it.each([
    [new DOMException("Invalid constraint", "OverconstrainedError"), "Zuvo can't use a microphone here: none was found."],
    [new DOMException("Requested device not found", "NotFoundError"), "Zuvo can't use a microphone here: none was found."],
    [new DOMException("Permission denied", "NotAllowedError"), "Zuvo can't use a microphone here: access to it was refused."],
    [new DOMException("Could not start audio source", "NotReadableError"), "Zuvo can't use a microphone here: another program is using it, or it stopped answering."],
    ["something odd", "Zuvo can't use a microphone here: it didn't start."],
  ])("turns the engine's %s into a sentence", (failure, sentence) => {
    expect(microphone_failure_text(failure)).toBe(sentence);
  });
});
