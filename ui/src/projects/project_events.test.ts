import { expect, it } from "vitest";
import type { Event } from "../shared/nostr";
import { comment_problem, comment_template, status_template, task_problem, task_template, TaskBoard } from "./project_events";

const owner = "0a".repeat(32);
const author = "0b".repeat(32);
const stranger = "0c".repeat(32);
const coordinate = `30617:${owner}:tools`;

it.each([
  ["", "", "Give the task a subject."],
  ["é".repeat(256), "", null],
  ["é".repeat(257), "", "A subject has at most 256 characters."],
  ["Fix it", "x".repeat(32768), null],
  ["Fix it", "x".repeat(32769), "The description is too long."],
])("checks a task with a subject of %#", (subject, body, problem) => {
  expect(task_problem(subject, body)).toBe(problem);
});

it("refuses empty and oversized comments", () => {
  expect(comment_problem("  ")).toBe("Write a comment first.");
  expect(comment_problem("€".repeat(10923))).toBe("The comment is too long.");
  expect(comment_problem("Looks good")).toBeNull();
});

function event(id: string, kind: number, pubkey: string, created_at: number, tags: string[][], content = ""): Event {
  return { id, kind, pubkey, created_at, tags, content, sig: "" };
}

const task = { id: "t".repeat(64), author, created_at: 1, subject: "Fix", body: "", status: "open" as const, status_at: 0, comments: [] };

it("composes a task, a comment in its thread and its status with one repository reference", () => {
  expect(task_template(coordinate, " Fix it ", "body")).toMatchObject({ kind: 1621, tags: [["a", coordinate], ["subject", "Fix it"]], content: "body" });
  expect(comment_template(coordinate, task, "ok")).toMatchObject({
    kind: 1, tags: [["e", task.id, "", "root"], ["a", coordinate], ["p", author]], content: "ok",
  });
  expect(status_template(coordinate, task, "done")).toMatchObject({ kind: 1631, content: "" });
});

it("gathers comments and the newest status of the author or the owner, whatever the order of arrival", () => {
  const board = new TaskBoard(coordinate, owner);
  const root = ["e", task.id, "", "root"];
  board.add(event("c2", 1, stranger, 30, [root, ["a", coordinate]], "second"));
  board.add(event(task.id, 1621, author, 1, [["a", coordinate], ["subject", "Fix"]], "body"));
  board.add(event("c1", 1, owner, 20, [root, ["a", coordinate]], "first"));
  board.add(event("s1", 1631, owner, 40, [root, ["a", coordinate]]));
  board.add(event("s2", 1632, stranger, 50, [root, ["a", coordinate]]));
  board.add(event("s3", 1630, author, 35, [root, ["a", coordinate]]));
  board.add(event("other", 1, owner, 60, [root, ["a", `30617:${owner}:else`]], "elsewhere"));
  const [read] = board.tasks();
  expect(read.comments.map((comment) => comment.text)).toEqual(["first", "second"]);
  expect(read.status).toBe("done");
});
