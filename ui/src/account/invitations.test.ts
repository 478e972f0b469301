import { describe, expect, it } from "vitest";
import { invitation_token, slug_from_name, slug_verdict } from "./invitations";

describe("invitation codes", () => {
  it.each([
    ["  invite-1-link ", "invite-1-link"],
    ["https://zuvo.test/invite/invite-2-link", "invite-2-link"],
    ["https://zuvo.test/accept?token=abc_1", "abc_1"],
    ["zuvo://invite/xyz", "xyz"],
    ["https://zuvo.test/invite/tok/", "tok"],
  ])("reads the code of %s", (typed, token) => {
    expect(invitation_token(typed)).toBe(token);
  });
});

describe("community addresses", () => {
  it.each([
    ["Acme Robotics", "acme-robotics"],
    ["  Café  del Mar! ", "cafe-del-mar"],
    ["---", ""],
    ["x".repeat(39) + " y", "x".repeat(39)],
  ])("suggests an address for %s", (name, slug) => {
    expect(slug_from_name(name)).toBe(slug);
  });

  it.each([
    [{ available: true, reason: null, host: "acme.zuvo.test" }, "Available: acme.zuvo.test"],
    [{ available: false, reason: "taken", host: null }, "That address is taken. Choose another."],
    [{ available: false, reason: "reserved", host: null }, "That address is reserved. Choose another."],
    [{ available: false, reason: "Only for staff", host: null }, "Only for staff"],
  ])("says what the service thinks of %o", (check, text) => {
    expect(slug_verdict(check)).toBe(text);
  });
});
