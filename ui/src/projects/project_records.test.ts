import { expect, it } from "vitest";
import type { Event } from "../shared/nostr";
import { merge_project, openable_coordinate, project_references, read_project, read_repository_coordinate } from "./project_records";

const key = "ab".repeat(32);

it.each([
  [`30617:${key}:tools`, { owner: key, dtag: "tools" }],
  [`30617:${key}:a:b`, { owner: key, dtag: "a:b" }],
  [`30617:${key}:${"x".repeat(1024)}`, { owner: key, dtag: "x".repeat(1024) }],
  [`30617:${key}:${"x".repeat(1025)}`, undefined],
  [`30617:${key}:`, undefined],
  [`30617:${key}`, undefined],
  [`30617:${key.toUpperCase()}:tools`, undefined],
  [`30621:${key}:tools`, undefined],
])("reads the coordinate %s", (text, expected) => {
  expect(read_repository_coordinate(text)).toEqual(expected);
});

it("opens only coordinates whose d-tag git can read", () => {
  expect(openable_coordinate(`30617:${key}:a:b`)).toBeUndefined();
  expect(openable_coordinate(`30617:${key}:..hidden`)).toBeUndefined();
  expect(openable_coordinate(`30617:${key}:tools.v2`)).toEqual({ owner: key, dtag: "tools.v2" });
});

it("finds a message's project references once each, in order", () => {
  const tags = [["a", `30617:${key}:b`], ["h", "g"], ["a", `30617:${key}:a`], ["a", `30617:${key}:b`], ["a", `30621:${key}:c`]];
  expect(project_references({ tags })).toEqual([`30617:${key}:b`, `30617:${key}:a`]);
});

function announcement(dtag: string, name: string, created_at: number): Event {
  return {
    id: `${dtag}${created_at}`, kind: 30617, pubkey: key, created_at, content: "", sig: "",
    tags: [["d", dtag], ["name", name], ["zuvo-channel", "c1"]],
  };
}

it("keeps the newest announcement of each repository, ordered by name", () => {
  let projects = [read_project(announcement("zeta", "Zeta", 5))!, read_project(announcement("tools", "Tools", 5))!];
  projects = projects.reduce(merge_project, []);
  projects = merge_project(projects, read_project(announcement("tools", "Alpha tools", 9))!);
  projects = merge_project(projects, read_project(announcement("tools", "Stale", 1))!);
  expect(projects.map((project) => [project.dtag, project.name, project.channel])).toEqual([
    ["tools", "Alpha tools", "c1"],
    ["zeta", "Zeta", "c1"],
  ]);
  expect(read_project(announcement("../up", "x", 1))).toBeUndefined();
});
