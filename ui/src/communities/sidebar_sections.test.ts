import { expect, it } from "vitest";
import type { Channel } from "./channels";
import { arrange, move_to_section, no_sections, read_sections } from "./sidebar_sections";

const channel = (id: string) => ({ id, name: id }) as Channel;
const payload = {
  version: 1 as const,
  sections: [
    { id: "s2", name: "Later", order: 2 },
    { id: "s1", name: "Team", order: 1 },
  ],
  assignments: { b: "s1", c: "s2", d: "gone" },
};

it("arranges channels in the person's sections by their order, the rest under Channels", () => {
  const groups = arrange(["a", "b", "c", "d"].map(channel), payload);
  expect(groups.map((group) => [group.section?.name ?? null, group.channels.map((shown) => shown.id)])).toEqual([
    ["Team", ["b"]],
    ["Later", ["c"]],
    [null, ["a", "d"]],
  ]);
});

it.each([[{}], [null], [{ "channel-sections": { sections: "x" } }]])("reads %j as no sections", (decoded) => {
  expect(read_sections(decoded)).toEqual(no_sections);
});

it("moves a channel into a section, making it when new, and out again", () => {
  const moved = move_to_section(payload, "a", "Team");
  expect(moved.assignments.a).toBe("s1");
  const made = move_to_section(payload, "a", " Ideas ");
  expect(made.sections.at(-1)).toMatchObject({ name: "Ideas", order: 3 });
  expect(made.assignments.a).toBe(made.sections.at(-1)!.id);
  expect(move_to_section(payload, "b", null).assignments).toEqual({ c: "s2", d: "gone" });
});
