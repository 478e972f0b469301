// One community's staff console: what it has read from the staff API, the person's choices,
// and every call made through `relay_admin_request`, whose failures are kept with their fate.
import { failure_text } from "../commands/bridge";
import { admin_failure_of, staff_commands } from "./staff_commands";
import { community_host_of, fate_of, preview_to_fetch, resolve_requests, short_key, staff_record, type RecordEntry, type Resolving } from "./staff_logic";
import type {
  AdminFailure,
  AttachmentRef,
  DirectActionKind,
  EventPreview,
  Feedback,
  FeedbackStatus,
  FeedbackSummary,
  Member,
  MemberDetail,
  Operator,
  Page,
  Report,
  ReportStatus,
  Restriction,
  RestrictionKind,
  StaffContext,
  StaffRequest,
  StaffRole,
} from "./staff_types";

export type StaffArea = "reports" | "feedback" | "members" | "operators" | "restrictions" | "record";

// A failed call as the console shows it: the staff API's failure record, or the text of a call
// that did not run at all.
export type Trouble = { failure: AdminFailure } | { text: string };

export class StaffConsole {
  readonly context: StaffContext;
  readonly community_host: string;
  trouble = $state<Partial<Record<StaffArea, Trouble>>>({});
  busy = $state<Partial<Record<StaffArea, boolean>>>({});
  notice = $state<Partial<Record<StaffArea, string>>>({});

  status_filter = $state<ReportStatus | "">("open");
  reports = $state<Report[]>([]);
  previews = $state<Record<string, EventPreview>>({});
  selected = $state<string[]>([]);

  feedback = $state<FeedbackSummary[]>([]);
  open_feedback = $state<Feedback | null>(null);
  images = $state<Record<string, string>>({});
  image_trouble = $state<Record<string, Trouble>>({});

  operators = $state<Operator[]>([]);
  restrictions = $state<Restriction[]>([]);
  restrictions_cursor = $state<string | null>(null);

  members = $state<Member[]>([]);
  member = $state<MemberDetail | null>(null);
  event_preview = $state<EventPreview | null>(null);

  own_record = $state<RecordEntry[]>([]);
  readonly record = $derived(staff_record(this.reports, this.own_record));

  constructor(context: StaffContext, private readonly new_id: () => string = () => crypto.randomUUID()) {
    this.context = context;
    this.community_host = community_host_of(context.relay);
  }

  // One call; a failure is kept for `area` and the answer is nothing. A call that changes
  // something is written into the record with what became of it.
  async #ask<T>(area: StaffArea, request: StaffRequest, described?: string): Promise<T | undefined> {
    this.busy = { ...this.busy, [area]: true };
    const { [area]: _, ...rest } = this.trouble;
    this.trouble = rest;
    try {
      const outcome = await staff_commands.relay_admin_request<T>(this.context, request);
      if (described) this.#note(described, outcome.ok ? "done" : fate_of(outcome.failure).heading);
      if (outcome.ok) return outcome.value;
      this.trouble = { ...this.trouble, [area]: { failure: outcome.failure } };
    } catch (reason) {
      if (described) this.#note(described, "not sent");
      this.trouble = { ...this.trouble, [area]: { text: failure_text(reason) } };
    } finally {
      this.busy = { ...this.busy, [area]: false };
    }
    return undefined;
  }

  #note(what: string, status: string): void {
    this.own_record = [
      ...this.own_record,
      { key: `own-${this.own_record.length}`, when: new Date().toISOString(), who: `${short_key(this.context.signer)} (you, here)`, what, status, reason: "" },
    ];
  }

  async load_reports(): Promise<void> {
    const query = this.status_filter ? { status: this.status_filter } : {};
    const reports = await this.#ask<Report[]>("reports", { route: "listReports", query });
    if (!reports) return;
    this.reports = reports;
    this.selected = this.selected.filter((id) => reports.some((report) => report.id === id));
    for (const report of reports) {
      const id = preview_to_fetch(report);
      if (id && !this.previews[id]) void this.#preview(id);
    }
  }

  async #preview(id: string): Promise<void> {
    const outcome = await staff_commands
      .relay_admin_request<EventPreview>(this.context, { route: "getEvent", communityHost: this.community_host, id })
      .catch(() => undefined);
    if (outcome?.ok) this.previews = { ...this.previews, [id]: outcome.value };
  }

  toggle(id: string): void {
    this.selected = this.selected.includes(id) ? this.selected.filter((one) => one !== id) : [...this.selected, id];
  }

  // Resolves every chosen report, one request each; those that went through leave the choice.
  async resolve_selected(resolving: Resolving): Promise<void> {
    const requests = resolve_requests(this.selected, resolving, this.new_id);
    let done = 0;
    for (const request of requests) {
      if (request.route !== "resolveReport") continue;
      const answered = await this.#ask("reports", request, `${request.action} report ${short_key(request.id)}`);
      if (answered !== undefined) {
        done += 1;
        this.selected = this.selected.filter((id) => id !== request.id);
      }
    }
    this.notice = { ...this.notice, reports: `${done} of ${requests.length} ${requests.length === 1 ? "report" : "reports"} resolved` };
    await this.load_reports();
  }

  async reopen(report: Report): Promise<void> {
    await this.#ask("reports", { route: "reopenReport", id: report.id, requestId: this.new_id() }, `reopen report ${short_key(report.id)}`);
    await this.load_reports();
  }

  async cancel_action(report: Report): Promise<void> {
    if (!report.activeAction) return;
    await this.#ask("reports", { route: "cancelReport", id: report.id, actionId: report.activeAction.id }, `cancel the action on report ${short_key(report.id)}`);
    await this.load_reports();
  }

  async load_feedback(): Promise<void> {
    const rows = await this.#ask<FeedbackSummary[]>("feedback", { route: "listFeedback" });
    if (rows) this.feedback = rows;
  }

  async show_feedback(id: string): Promise<void> {
    const item = await this.#ask<Feedback>("feedback", { route: "getFeedback", id });
    if (item) this.open_feedback = item;
  }

  async set_feedback_status(id: string, status: FeedbackStatus): Promise<void> {
    const answered = await this.#ask("feedback", { route: "setFeedbackStatus", id, status }, `mark feedback ${short_key(id)} ${status}`);
    if (answered === undefined) return;
    if (this.open_feedback?.id === id) this.open_feedback = { ...this.open_feedback, status };
    await this.load_feedback();
  }

  // Fetches an image attachment, checked by the core against its digest, size and type, and
  // shows it from memory.
  async preview_attachment(ref: AttachmentRef): Promise<void> {
    const { [ref.sha256]: _, ...rest } = this.image_trouble;
    this.image_trouble = rest;
    try {
      const bytes = await staff_commands.relay_admin_attachment(this.context, ref);
      const blob = new Blob([new Uint8Array(bytes)], { type: ref.mime });
      this.images = { ...this.images, [ref.sha256]: URL.createObjectURL(blob) };
    } catch (reason) {
      const failure = admin_failure_of(reason);
      this.image_trouble = { ...this.image_trouble, [ref.sha256]: failure ? { failure } : { text: failure_text(reason) } };
    }
  }

  async save_attachment(ref: AttachmentRef): Promise<void> {
    try {
      const outcome = await staff_commands.relay_admin_save_attachment(this.context, ref);
      if (outcome.state === "failed") this.trouble = { ...this.trouble, feedback: { failure: outcome.failure } };
      else this.notice = { ...this.notice, feedback: outcome.state === "saved" ? "Attachment saved" : "Saving cancelled" };
    } catch (reason) {
      this.trouble = { ...this.trouble, feedback: { text: failure_text(reason) } };
    }
  }

  async load_operators(): Promise<void> {
    const operators = await this.#ask<Operator[]>("operators", { route: "listOperators" });
    if (operators) this.operators = operators;
  }

  async set_role(pubkey: string, role: StaffRole, area: StaffArea = "operators"): Promise<void> {
    const done = await this.#ask<Operator>(area, { route: "putOperator", pubkey, role }, `make ${short_key(pubkey)} ${role}`);
    if (done) this.notice = { ...this.notice, [area]: `${short_key(pubkey)} is now ${done.effectiveRole}` };
    await this.load_operators();
    if (this.member?.pubkey === pubkey) await this.show_member(pubkey);
  }

  async remove_operator(pubkey: string): Promise<void> {
    await this.#ask("operators", { route: "deleteOperator", pubkey }, `remove ${short_key(pubkey)} from the staff`);
    await this.load_operators();
  }

  async load_restrictions(more = false): Promise<void> {
    const request: StaffRequest = { route: "listRestrictions", communityHost: this.community_host, limit: 50 };
    if (more && this.restrictions_cursor) request.cursor = this.restrictions_cursor;
    const page = await this.#ask<Page<Restriction>>("restrictions", request);
    if (!page) return;
    this.restrictions = more ? [...this.restrictions, ...page.items] : page.items;
    this.restrictions_cursor = page.nextCursor ?? null;
  }

  async lift(pubkey: string, kind: RestrictionKind): Promise<void> {
    await this.#ask("restrictions", { route: "liftRestriction", communityHost: this.community_host, kind, pubkey }, `lift the ${kind} of ${short_key(pubkey)}`);
    await this.load_restrictions();
  }

  async search_members(q: string): Promise<void> {
    const found = await this.#ask<{ items: Member[] }>("members", { route: "searchMembers", communityHost: this.community_host, q: q.trim(), limit: 25 });
    if (found) this.members = found.items;
  }

  async show_member(pubkey: string): Promise<void> {
    const detail = await this.#ask<MemberDetail>("members", { route: "getMember", communityHost: this.community_host, pubkey });
    if (detail) this.member = detail;
  }

  async act(action: DirectActionKind, target: string, reason: string, area: StaffArea, duration?: number): Promise<boolean> {
    const request: StaffRequest = { route: "directAction", communityHost: this.community_host, action, target, requestId: this.new_id() };
    if (reason.trim()) request.reason = reason.trim();
    if (action === "timeout") request.expirationSecs = duration ?? 3600;
    const done = await this.#ask(area, request, `${action} ${short_key(target)}`);
    return done !== undefined;
  }

  async look_up_event(id: string): Promise<void> {
    this.event_preview = null;
    const preview = await this.#ask<EventPreview>("restrictions", { route: "getEvent", communityHost: this.community_host, id: id.trim() });
    if (preview) this.event_preview = preview;
  }

  close(): void {
    for (const url of Object.values(this.images)) URL.revokeObjectURL(url);
  }
}
