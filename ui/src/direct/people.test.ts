import { expect, it } from "vitest";
import { direct_message_people } from "./people";

it("lists everyone but the person, by name, filtered", () => {
  const names = { me: "Me", b: "Grace", a: "Ada", c: "Adam" };
  expect(direct_message_people(names, "me", "").map((person) => person.name)).toEqual(["Ada", "Adam", "Grace"]);
  expect(direct_message_people(names, "me", " ad ").map((person) => person.key)).toEqual(["a", "c"]);
});
