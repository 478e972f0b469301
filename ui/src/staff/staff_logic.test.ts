import { expect, it } from "vitest";
import { attachments_of, community_host_of, fate_of, failure_facts, preview_to_fetch, resolve_requests, staff_record } from "./staff_logic";
import type { AdminFailure, Feedback, Report } from "./staff_types";

function failure(category: AdminFailure["category"], extra: Partial<AdminFailure> = {}): AdminFailure {
  return { authLost: false, bodyComplete: true, bodyEmpty: false, category, code: null, message: "m", notSent: category === "notSent", status: null, ...extra };
}

it("tells a failed call's fate from its category", () => {
  const cases: [AdminFailure["category"], string][] = [
    ["notSent", "not-sent"],
    ["ambiguous", "unanswered"],
    ["intercepted", "unanswered"],
    ["unauthorized", "refused"],
    ["forbidden", "refused"],
    ["unsupported", "refused"],
    ["rejected", "refused"],
  ];
  for (const [category, fate] of cases) expect(fate_of(failure(category)).fate, category).toBe(fate);
  expect(failure_facts(failure("unauthorized", { status: 401, code: "unauthorized", authLost: true }))).toEqual([
    "HTTP 401",
    "unauthorized",
    "the staff API no longer accepts this sign-in",
  ]);
  expect(failure_facts(failure("notSent"))).toEqual([]);
});

it("builds one resolve request a report, a duration only for a timeout and no empty reason", () => {
  let n = 0;
  const new_id = () => `id-${++n}`;
  expect(resolve_requests(["r1", "r2"], { action: "ban", duration: 60, reason: "  " }, new_id)).toEqual([
    { route: "resolveReport", id: "r1", action: "ban", requestId: "id-1" },
    { route: "resolveReport", id: "r2", action: "ban", requestId: "id-2" },
  ]);
  expect(resolve_requests(["r3"], { action: "timeout", duration: 86400, reason: " spam " }, new_id)).toEqual([
    { route: "resolveReport", id: "r3", action: "timeout", requestId: "id-3", expirationSecs: 86400, reason: "spam" },
  ]);
});

const report: Report = {
  id: "r",
  communityId: "c",
  communityHost: "h",
  reportEventId: "e",
  reporterPubkey: "p",
  targetKind: "message",
  target: "a".repeat(64),
  reportType: "spam",
  status: "open",
  createdAt: "2026-01-01T00:00:00Z",
};

it("fetches a preview only for a report without its message whose target is an event id", () => {
  expect(preview_to_fetch(report)).toBe("a".repeat(64));
  expect(preview_to_fetch({ ...report, message: { authorPubkey: "x", content: "hi", createdAt: "t" } })).toBeNull();
  expect(preview_to_fetch({ ...report, target: "not an id" })).toBeNull();
});

it("names the community's host with its port as the staff API does", () => {
  expect(community_host_of("https://127.0.0.1:4443/")).toBe("127.0.0.1:4443");
  expect(community_host_of("https://zuvo.example/")).toBe("zuvo.example");
});

it("reads a feedback item's files, leaving out entries that name none", () => {
  const feedback = {
    id: "f",
    attachments: [
      { sha256: "b".repeat(64), mime: "Image/PNG; charset=x", size: 10, name: "shot.png" },
      { sha256: "c".repeat(64), mime: "application/pdf", size: 20 },
      { sha256: "d".repeat(64), mime: "image/png" },
      "nothing",
    ],
  } as unknown as Feedback;
  expect(attachments_of(feedback)).toEqual([
    { ref: { feedbackId: "f", sha256: "b".repeat(64), mime: "Image/PNG; charset=x", size: 10 }, name: "shot.png", previewable: true },
    { ref: { feedbackId: "f", sha256: "c".repeat(64), mime: "application/pdf", size: 20 }, name: "attachment-cccccccc", previewable: false },
  ]);
  expect(attachments_of({ id: "g" } as Feedback)).toEqual([]);
});

it("keeps each staff action once in the record, newest first", () => {
  const action = { id: "a1", requestId: "q", actorPubkey: "k".repeat(64), actorRole: "moderator" as const, action: "ban" as const, status: "succeeded" as const, createdAt: "2026-01-02", updatedAt: "2026-01-03" };
  const own = [{ key: "own-0", when: "2026-01-05", who: "me", what: "x", status: "done", reason: "" }];
  const record = staff_record([{ ...report, activeAction: action }, { ...report, id: "r2", activeAction: action }], own);
  expect(record.map((entry) => entry.key)).toEqual(["own-0", "a1"]);
  expect(record[1].who).toBe("kkkkkkkk…kkkk (moderator)");
});
