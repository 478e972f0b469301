// What the staff console makes of the staff API's answers, and the requests it builds.
import type { ActionRecord, AdminFailure, AttachmentRef, Feedback, Report, ReportAction, StaffRequest } from "./staff_types";

// What is known of a failed call's fate, in three kinds a person can act on.
export type Fate = "not-sent" | "unanswered" | "refused";

export interface FateText {
  fate: Fate;
  heading: string;
  detail: string;
}

export function fate_of(failure: AdminFailure): FateText {
  if (failure.category === "notSent" || failure.notSent) {
    return { fate: "not-sent", heading: "Not sent", detail: "Nothing left this device, so nothing changed. It is safe to try again." };
  }
  if (failure.category === "ambiguous") {
    return {
      fate: "unanswered",
      heading: "Sent, without a sure answer",
      detail: "The request went out, but whether it took effect is not known. Look before trying again.",
    };
  }
  if (failure.category === "intercepted") {
    return {
      fate: "unanswered",
      heading: "Sent, but the staff API did not answer",
      detail: "A sign-in page or a gateway answered in its place; whether the request reached the staff API is not known.",
    };
  }
  return { fate: "refused", heading: "Refused", detail: "The staff API refused the request, so nothing was done." };
}

// The small print of a failure: its HTTP status, its code, and a lost sign-in.
export function failure_facts(failure: AdminFailure): string[] {
  const facts: string[] = [];
  if (failure.status !== null) facts.push(`HTTP ${failure.status}`);
  if (failure.code) facts.push(failure.code);
  if (failure.authLost) facts.push("the staff API no longer accepts this sign-in");
  return facts;
}

// The community's host as the staff API names it: the relay origin's host and any port.
export function community_host_of(origin: string): string {
  return new URL(origin).host;
}

export function short_key(key: string): string {
  return key.length > 16 ? `${key.slice(0, 8)}…${key.slice(-4)}` : key;
}

export function is_event_id(text: string): boolean {
  return /^[0-9a-f]{64}$/.test(text);
}

// The event a report's preview must be fetched for: none when the report carries its message.
export function preview_to_fetch(report: Report): string | null {
  if (report.message) return null;
  return is_event_id(report.target) ? report.target : null;
}

export const report_actions: { action: ReportAction; label: string }[] = [
  { action: "dismiss", label: "Dismiss" },
  { action: "delete", label: "Delete the message" },
  { action: "timeout", label: "Time out the author" },
  { action: "kick", label: "Remove the author" },
  { action: "ban", label: "Ban the author" },
  { action: "escalate", label: "Escalate" },
];

export const timeout_choices: { seconds: number; label: string }[] = [
  { seconds: 3600, label: "1 hour" },
  { seconds: 86400, label: "1 day" },
  { seconds: 604800, label: "1 week" },
];

export interface Resolving {
  action: ReportAction;
  // Seconds of a timeout; only a timeout takes one.
  duration?: number;
  reason: string;
}

// One resolveReport a report, each with a request id of its own so that a retry is recognised.
export function resolve_requests(ids: string[], resolving: Resolving, new_id: () => string): StaffRequest[] {
  const reason = resolving.reason.trim();
  return ids.map((id) => ({
    route: "resolveReport",
    id,
    action: resolving.action,
    requestId: new_id(),
    ...(resolving.action === "timeout" ? { expirationSecs: resolving.duration ?? timeout_choices[0].seconds } : {}),
    ...(reason ? { reason } : {}),
  }));
}

export const previewable_types = ["image/jpeg", "image/png", "image/webp", "image/gif"];

export interface FeedbackFile {
  ref: AttachmentRef;
  name: string;
  previewable: boolean;
}

// The files a feedback item names beside its fields; entries that do not name one are left out.
export function attachments_of(feedback: Feedback): FeedbackFile[] {
  if (!Array.isArray(feedback.attachments)) return [];
  const files: FeedbackFile[] = [];
  for (const entry of feedback.attachments as unknown[]) {
    if (!entry || typeof entry !== "object") continue;
    const { sha256, mime, size, name } = entry as Record<string, unknown>;
    if (typeof sha256 !== "string" || typeof mime !== "string" || typeof size !== "number") continue;
    const type = mime.split(";")[0].trim().toLowerCase();
    files.push({
      ref: { feedbackId: feedback.id, sha256, mime, size },
      name: typeof name === "string" && name ? name : `attachment-${sha256.slice(0, 8)}`,
      previewable: previewable_types.includes(type),
    });
  }
  return files;
}

// One line of the record of staff actions.
export interface RecordEntry {
  key: string;
  when: string;
  who: string;
  what: string;
  status: string;
  reason: string;
}

// The actions the staff API reports on the reports, newest first, and the calls made here.
export function staff_record(reports: Report[], own: RecordEntry[]): RecordEntry[] {
  const seen = new Set<string>();
  const entries: RecordEntry[] = [];
  const add = (record: ActionRecord, report: Report) => {
    if (seen.has(record.id)) return;
    seen.add(record.id);
    entries.push({
      key: record.id,
      when: record.updatedAt || record.createdAt,
      who: `${short_key(record.actorPubkey)} (${record.actorRole})`,
      what: `${record.action} on the ${report.reportType} report of ${short_key(report.target)}`,
      status: record.status,
      reason: record.reason ?? record.errorMessage ?? "",
    });
  };
  for (const report of reports) if (report.activeAction) add(report.activeAction, report);
  return [...entries, ...own].sort((a, b) => (a.when < b.when ? 1 : a.when > b.when ? -1 : 0));
}
