import { afterEach, expect, it } from "vitest";
import { use_bridge } from "../commands/bridge";
import { StaffConsole } from "./staff_console.svelte";
import { staff_access } from "./staff_access.svelte";
import type { AdminFailure, StaffRequest } from "./staff_types";

afterEach(() => use_bridge(undefined));

const context = { relay: "https://127.0.0.1:4443/", origin: "https://staff.zuvo.example", signer: "a".repeat(64) };
const refused: AdminFailure = { authLost: false, bodyComplete: true, bodyEmpty: false, category: "rejected", code: "conflict", message: "Already resolved", notSent: false, status: 409 };
const report = (id: string) => ({ id, communityId: "c", communityHost: "h", reportEventId: "e", reporterPubkey: "p", targetKind: "message", target: "t", reportType: "spam", status: "open", createdAt: "x" });

// A staff API behind the core whose answers come from `answer`; the requests are recorded.
function staff_api(answer: (request: StaffRequest) => unknown) {
  const requests: StaffRequest[] = [];
  use_bridge({
    invoke: async (cmd, args) => {
      if (cmd === "relay_admin_discover") return context.origin;
      if (cmd === "relay_admin_attachment") throw { failure: { ...refused, message: "The attachment content changed", code: "attachment_hash_mismatch" } };
      const request = (args as { request: StaffRequest }).request;
      requests.push(request);
      return answer(request);
    },
  });
  return requests;
}

it("resolves several reports, one request each, and keeps the refused one chosen with its fate", async () => {
  const requests = staff_api((request) => {
    if (request.route === "listReports") return { ok: true, value: [report("r1"), report("r2")] };
    if (request.route === "resolveReport" && request.id === "r2") return { failure: refused, ok: false };
    return { ok: true, value: { status: "dismissed" } };
  });
  let n = 0;
  const staff = new StaffConsole(context, () => `00000000-0000-4000-8000-00000000000${++n}`);
  await staff.load_reports();
  staff.toggle("r1");
  staff.toggle("r2");
  await staff.resolve_selected({ action: "dismiss", reason: "" });
  expect(requests.filter((request) => request.route === "resolveReport")).toEqual([
    { route: "resolveReport", id: "r1", action: "dismiss", requestId: "00000000-0000-4000-8000-000000000001" },
    { route: "resolveReport", id: "r2", action: "dismiss", requestId: "00000000-0000-4000-8000-000000000002" },
  ]);
  expect(staff.selected).toEqual(["r2"]);
  expect(staff.notice.reports).toBe("1 of 2 reports resolved");
  expect(staff.own_record.map((entry) => entry.status)).toEqual(["done", "Refused"]);
});

it("shows a preview's refusal with the failure record the core rejected with", async () => {
  staff_api(() => ({ ok: true, value: [] }));
  const staff = new StaffConsole(context);
  await staff.preview_attachment({ feedbackId: "f", sha256: "b".repeat(64), mime: "image/png", size: 3 });
  expect(staff.images).toEqual({});
  expect(staff.image_trouble["b".repeat(64)]).toEqual({ failure: { ...refused, message: "The attachment content changed", code: "attachment_hash_mismatch" } });
});

it("offers the console only when the probe says the person is on the staff", async () => {
  staff_api(() => ({ ok: true, value: { status: "ok", authMode: "nip98", canAct: false, canStaff: false } }));
  await staff_access.check(context.relay, "b".repeat(64));
  expect(staff_access.context_of(context.relay)).toBeUndefined();
  staff_api(() => ({ ok: true, value: { status: "ok", authMode: "nip98", role: "moderator", canAct: true, canStaff: true } }));
  await staff_access.check(context.relay, context.signer);
  expect(staff_access.context_of(context.relay)).toEqual(context);
});
