// The staff API's calls and answers as the core hands them to the page. Answers are the staff
// API's own JSON, checked by the core for their shape; optional fields may be absent or null.

export interface StaffContext {
  relay: string;
  origin: string;
  signer: string;
}

export type FailureCategory = "notSent" | "unauthorized" | "forbidden" | "unsupported" | "rejected" | "intercepted" | "ambiguous";

export interface AdminFailure {
  authLost: boolean;
  bodyComplete: boolean;
  bodyEmpty: boolean;
  category: FailureCategory;
  code: string | null;
  message: string;
  notSent: boolean;
  status: number | null;
}

export type StaffOutcome<T> = { ok: true; value: T } | { ok: false; failure: AdminFailure };

export type ReportAction = "delete" | "kick" | "ban" | "timeout" | "dismiss" | "escalate";
export type ReportStatus = "open" | "processing" | "resolved" | "dismissed" | "escalated";
export type FeedbackStatus = "new" | "reviewed" | "archived";
export type StaffRole = "operator" | "moderator";
export type DirectActionKind = "ban" | "timeout" | "delete";
export type RestrictionKind = "ban" | "timeout";

export type StaffRequest =
  | { route: "probe" }
  | { route: "listReports"; query: { communityId?: string; status?: ReportStatus; limit?: number; scope?: "all" } }
  | { route: "getReport"; id: string }
  | { route: "resolveReport"; id: string; action: ReportAction; requestId: string; expirationSecs?: number; reason?: string }
  | { route: "reopenReport"; id: string; requestId: string; reason?: string }
  | { route: "cancelReport"; id: string; actionId: string }
  | { route: "listFeedback" }
  | { route: "getFeedback"; id: string }
  | { route: "setFeedbackStatus"; id: string; status: FeedbackStatus }
  | { route: "listOperators" }
  | { route: "putOperator"; pubkey: string; role: StaffRole }
  | { route: "deleteOperator"; pubkey: string }
  | { route: "listRestrictions"; communityHost: string; cursor?: string; limit?: number }
  | { route: "liftRestriction"; communityHost: string; kind: RestrictionKind; pubkey: string }
  | { route: "directAction"; communityHost: string; action: DirectActionKind; target: string; requestId: string; reason?: string; expirationSecs?: number }
  | { route: "listCommunities"; q?: string; cursor?: string; limit?: number }
  | { route: "searchMembers"; communityHost: string; q: string; limit?: number }
  | { route: "getMember"; communityHost: string; pubkey: string }
  | { route: "getEvent"; communityHost: string; id: string };

export interface Probe {
  status: "ok";
  authMode: "nip98" | "disabled";
  role?: StaffRole | null;
  source?: string | null;
  canAct: boolean;
  canStaff: boolean;
}

export interface ActionRecord {
  id: string;
  requestId: string;
  actorPubkey: string;
  actorRole: StaffRole;
  action: ReportAction;
  status: "pending" | "enforcing" | "succeeded" | "failed" | "cancelled";
  reason?: string | null;
  expiresAt?: string | null;
  errorMessage?: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface ReportMessage {
  authorPubkey: string;
  content: string;
  createdAt: string;
  deletedAt?: string | null;
}

export interface Report {
  id: string;
  communityId: string;
  communityHost: string;
  reportEventId: string;
  reporterPubkey: string;
  targetKind: string;
  target: string;
  reportType: string;
  targetAuthorPubkey?: string | null;
  channelId?: string | null;
  note?: string | null;
  status: ReportStatus;
  resolvedBy?: string | null;
  resolvedAt?: string | null;
  actionId?: string | null;
  activeAction?: ActionRecord | null;
  createdAt: string;
  message?: ReportMessage | null;
}

export interface Resolution {
  status: ReportStatus;
  activeAction?: ActionRecord | null;
}

export interface FeedbackSummary {
  id: string;
  communityId?: string | null;
  communityHost?: string | null;
  submitterPubkey: string;
  category?: string | null;
  bodySummary: string;
  status: FeedbackStatus;
  receivedAt: string;
}

// What names one attachment of a feedback item to the attachment commands.
export interface AttachmentRef {
  feedbackId: string;
  sha256: string;
  mime: string;
  size: number;
}

export interface Feedback {
  id: string;
  communityId?: string | null;
  communityHost?: string | null;
  eventId: string;
  submitterPubkey: string;
  category?: string | null;
  body: string;
  status: FeedbackStatus;
  eventCreatedAt: string;
  receivedAt: string;
  // Carried beside the record's fields when the item has files.
  attachments?: unknown;
}

export interface Operator {
  pubkey: string;
  effectiveRole: StaffRole;
  sources: string[];
}

export interface Restriction {
  pubkey: string;
  banned: boolean;
  banExpiresAt?: string | null;
  banReason?: string | null;
  mutedUntil?: string | null;
  muteReason?: string | null;
  actorPubkey: string;
  updatedAt: string;
}

export interface Page<T> {
  items: T[];
  nextCursor?: string | null;
}

export interface Member {
  pubkey: string;
  displayName?: string | null;
  nip05?: string | null;
  avatarUrl?: string | null;
}

export interface MemberDetail {
  pubkey: string;
  profile?: { displayName?: string | null; nip05?: string | null; avatarUrl?: string | null; about?: string | null } | null;
  role?: "owner" | "admin" | "member" | null;
  banned: boolean;
  mutedUntil?: string | null;
  isStaff?: boolean | null;
}

export interface EventPreview {
  id: string;
  authorPubkey: string;
  kind: number;
  content: string;
  createdAt: string;
  deletedAt?: string | null;
  channelId?: string | null;
}

export interface DirectActionAnswer {
  state: "succeeded" | "pending";
  actionId: string;
  replayed: boolean;
}

export type SaveOutcome = { state: "saved" } | { state: "cancelled" } | { state: "failed"; failure: AdminFailure };
