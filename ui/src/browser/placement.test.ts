import { expect, it } from "vitest";
import { address_of, bounds_of, host_of } from "./placement";

it.each([
  [{ left: 240.4, top: 96.6, width: 800.2, height: 500 }, { x: 240, y: 97, width: 800, height: 499 }],
  [{ left: -3, top: 0, width: 100, height: 50 }, { x: 0, y: 0, width: 97, height: 50 }],
  [{ left: 10, top: 10, width: 0, height: 50 }, null],
])("places the view in the box %j", (box, bounds) => {
  expect(bounds_of(box)).toEqual(bounds);
});

it.each([
  ["example.com", "https://example.com"],
  ["  docs.example.com/guide?x=1 ", "https://docs.example.com/guide?x=1"],
  ["127.0.0.1:8080/page", "https://127.0.0.1:8080/page"],
  ["localhost:3000", "https://localhost:3000"],
  ["http://127.0.0.1:5000/", "http://127.0.0.1:5000/"],
  ["ftp://example.com", "ftp://example.com"],
  ["just words", "just words"],
])("opens what was typed, %s, as %s", (typed, address) => {
  expect(address_of(typed)).toBe(address);
});

it("names the host the person talks to", () => {
  expect(host_of("http://127.0.0.1:5000/a")).toBe("127.0.0.1:5000");
  expect(host_of("not a url")).toBeNull();
});
