import { afterEach, describe, expect, it, vi } from "vitest";
import { SlugChecker } from "./slug_check.svelte";
import { CommandFailure } from "../commands/bridge";
import type { SlugCheck } from "./account_commands";

afterEach(() => vi.useRealTimers());

describe("checking an address as it is typed", () => {
  it("asks once the typing pauses, and drops an answer to an address since changed", async () => {
    vi.useFakeTimers();
    const answers: Record<string, (check: SlugCheck) => void> = {};
    const asked: string[] = [];
    const checker = new SlugChecker((slug) => {
      asked.push(slug);
      return new Promise((resolve) => (answers[slug] = resolve));
    }, 300);
    checker.typed("ac");
    checker.typed("acm");
    await vi.advanceTimersByTimeAsync(300);
    checker.typed("acme");
    await vi.advanceTimersByTimeAsync(300);
    expect(asked).toEqual(["acm", "acme"]);
    answers["acme"]({ available: true, reason: null, host: "acme.zuvo.test" });
    await vi.advanceTimersByTimeAsync(0);
    answers["acm"]({ available: false, reason: "taken", host: null });
    await vi.advanceTimersByTimeAsync(0);
    expect([checker.checked, checker.available, checker.verdict]).toEqual(["acme", true, "Available: acme.zuvo.test"]);
  });

  it("shows the service's failure as its verdict", async () => {
    vi.useFakeTimers();
    const checker = new SlugChecker(() => Promise.reject(new CommandFailure("Use 3 to 40 lowercase letters, numbers or hyphens.")), 10);
    checker.typed("A");
    await vi.advanceTimersByTimeAsync(10);
    expect([checker.available, checker.verdict]).toEqual([false, "Use 3 to 40 lowercase letters, numbers or hyphens."]);
  });
});
