import { afterEach, expect, it } from "vitest";
import { use_bridge } from "../commands/bridge";
import { next_cursor, read_runs_page, workflow_page_size, type WorkflowRun } from "./workflow_runs";
import { WorkflowRuns } from "./workflow_runs.svelte";

afterEach(() => use_bridge(undefined));

const run = (n: number) => ({ id: `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`, name: "build", status: "completed", conclusion: "success", headSha: "f".repeat(40), createdAt: `2026-01-01T10:${String(59 - n).padStart(2, "0")}:00Z` });

it("reads the runs of an answer in the forms a relay writes them", () => {
  const cases: [number, string, number | string][] = [
    [200, JSON.stringify({ runs: [run(1)] }), 1],
    [200, JSON.stringify([run(1), run(2)]), 2],
    [200, JSON.stringify({ items: [run(1), { id: "no time" }] }), 1],
    [200, "{}", "The relay's answer holds no list of runs"],
    [403, JSON.stringify({ error: "not a member" }), "The relay answered 403: not a member"],
    [502, "bad gateway", "The relay answered 502"],
  ];
  for (const [status, body, expected] of cases) {
    const page = read_runs_page({ status, body });
    if (typeof expected === "number") expect("runs" in page && page.runs.length, body).toBe(expected);
    else expect(page).toEqual({ failure: expected });
  }
});

it("continues after the last run of a full page and stops after a short one", () => {
  const page = read_runs_page({ status: 200, body: JSON.stringify(Array.from({ length: workflow_page_size }, (_, n) => run(n))) });
  const runs = (page as { runs: WorkflowRun[] }).runs;
  expect(next_cursor(runs)).toEqual({ before: runs[19].created_at, beforeId: runs[19].id });
  expect(next_cursor(runs.slice(0, 19))).toBeNull();
});

it("pages through a workflow's runs with the cursor of the page before", async () => {
  const asked: unknown[] = [];
  const all = Array.from({ length: 25 }, (_, n) => run(n));
  use_bridge({
    invoke: async (_cmd, args) => {
      asked.push(args);
      const cursor = (args as { cursor?: { beforeId: string } }).cursor;
      const start = cursor ? all.findIndex((one) => one.id === cursor.beforeId) + 1 : 0;
      return { status: 200, headers: {}, body: JSON.stringify({ runs: all.slice(start, start + 20) }) };
    },
  });
  const runs = new WorkflowRuns("https://zuvo.example/");
  await runs.open(" 0f8fad5b-d9cb-469f-a165-70867728950e ");
  expect(runs.runs).toHaveLength(20);
  await runs.more();
  expect(runs.runs).toHaveLength(25);
  expect(runs.cursor).toBeNull();
  expect(asked).toEqual([
    { community: "https://zuvo.example/", id: "0f8fad5b-d9cb-469f-a165-70867728950e" },
    { community: "https://zuvo.example/", id: "0f8fad5b-d9cb-469f-a165-70867728950e", cursor: { before: all[19].createdAt, beforeId: all[19].id } },
  ]);
});
