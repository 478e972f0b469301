import { expect, it } from "vitest";
import { draft_problem, kit_d_tag, kit_event, kit_recipe_name, kit_summary, newest_by_address, team_record, template_record, type KitRecord } from "./kit_records";

const community = "https://zuvo.example:8443/";

it("names a kit's recipe and address as the core checks them", () => {
  const cases: [KitRecord, string, string][] = [
    [team_record(community, { id: "ops", name: "Ops", agents: [] }), "zuvo-channel-kit-v1", "zuvo-channel-kit-v1:https%3A%2F%2Fzuvo.example%3A8443%2F:team:ops"],
    [template_record(community, { id: "me-section-a", name: "A", description: "" }), "zuvo-me-kit-v1", "zuvo-me-kit-v1:https%3A%2F%2Fzuvo.example%3A8443%2F:template:me-section-a"],
    [template_record(community, { id: "me-section", name: "A", description: "" }), "zuvo-channel-kit-v1", "zuvo-channel-kit-v1:https%3A%2F%2Fzuvo.example%3A8443%2F:template:me-section"],
    [{ version: 2, community, deleted: false, value: { type: "team", id: "t" } }, "zuvo-channel-kit-v2", "zuvo-channel-kit-v2:https%3A%2F%2Fzuvo.example%3A8443%2F:team:t"],
    [{ version: 1, community, deleted: false, value: { type: "groups", id: "me" } }, "zuvo-me-kit-v1", "zuvo-me-kit-v1:https%3A%2F%2Fzuvo.example%3A8443%2F:groups:me"],
  ];
  for (const [record, recipe, d] of cases) {
    expect(kit_recipe_name(record)).toBe(recipe);
    expect(kit_d_tag(record)).toBe(d);
  }
  expect(kit_d_tag(template_record("https://a.example/", { id: "x", name: "n", description: "" }))).toContain("https%3A%2F%2Fa.example%2F");
});

it("carries the sealed record in an event with exactly its d and t tags", () => {
  const record = template_record(community, { id: "standup", name: "Stand-up", description: "Daily" });
  expect(record.value).toEqual({ type: "template", id: "standup", name: "Stand-up", description: "Daily", teamIds: [], agents: [], canvas: "" });
  expect(kit_event(record, "sealed", 17)).toEqual({
    kind: 30078,
    created_at: 17,
    tags: [["d", kit_d_tag(record)], ["t", "zuvo-channel-kit-v1"]],
    content: "sealed",
  });
});

it("finds a draft's faults before the core is asked", () => {
  const key = "a".repeat(64);
  const cases: [{ id: string; name: string; agents?: string[] }, string | null][] = [
    [{ id: "ok_id-1", name: "Name" }, null],
    [{ id: "", name: "Name" }, "An id is 1 to 128 letters, digits, “-” or “_”"],
    [{ id: "a b", name: "Name" }, "An id is 1 to 128 letters, digits, “-” or “_”"],
    [{ id: "x", name: "   " }, "A kit needs a name"],
    [{ id: "x", name: "n".repeat(121) }, "A name has at most 120 characters"],
    [{ id: "x", name: "n", agents: ["A".repeat(64)] }, "Agents are named by 64 lowercase hex digits"],
    [{ id: "x", name: "n", agents: [key, key] }, "An agent is named twice"],
  ];
  for (const [draft, problem] of cases) expect(draft_problem(draft), JSON.stringify(draft)).toBe(problem);
});

it("lists the newest event of each address and the kits the core opened", () => {
  const events = [
    { id: "1", created_at: 1, tags: [["d", "a"]] },
    { id: "2", created_at: 3, tags: [["d", "a"]] },
    { id: "3", created_at: 2, tags: [["d", "b"]] },
  ];
  expect(newest_by_address(events).map((event) => event.id)).toEqual(["2", "3"]);
  expect(kit_summary("e", team_record(community, { id: "ops", name: "Ops", agents: ["a".repeat(64)] }))).toEqual({ event_id: "e", type: "team", id: "ops", name: "Ops", detail: "1 agent", deleted: false });
  expect(kit_summary("e", { value: { type: 3 } })).toBeNull();
});
