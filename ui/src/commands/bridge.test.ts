import { afterEach, describe, expect, it } from "vitest";
import { call, failure_text, generic_failure_text, no_bridge_text, use_bridge } from "./bridge";

describe("failure_text", () => {
  it.each([
    ["Wrong e-mail or password.", "Wrong e-mail or password."],
    [{ message: "Could not erase this device." }, "Could not erase this device."],
    [new Error("Relay response is too large"), "Relay response is too large"],
    [{ error: { code: "forbidden" } }, generic_failure_text],
    ["   ", generic_failure_text],
    [undefined, generic_failure_text],
    [42, generic_failure_text],
  ])("shows %j as %j", (failure, shown) => {
    expect(failure_text(failure)).toBe(shown);
  });
});

describe("call", () => {
  afterEach(() => use_bridge(undefined));

  it("sends the name and arguments and resolves with the answer", async () => {
    const sent: unknown[] = [];
    use_bridge({ invoke: async (cmd, args) => (sent.push([cmd, args]), "answer") });
    await expect(call("account_resend", { email: "a@b.example" })).resolves.toBe("answer");
    expect(sent).toEqual([["account_resend", { email: "a@b.example" }]]);
  });

  it("rejects with the plain text of a failure", async () => {
    use_bridge({ invoke: () => Promise.reject({ message: "Not signed in" }) });
    await expect(call("sign_out")).rejects.toThrow("Not signed in");
  });

  it("says so when the page has no bridge", async () => {
    await expect(call("identity_restore")).rejects.toThrow(no_bridge_text);
  });
});
