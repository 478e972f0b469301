// The commands the page calls, by name, with their argument records and answers as the core
// writes them. Nothing else in the page names a command.
import { call, call_raw, type BridgeChannel } from "./bridge";

export interface Account {
  id: string;
  email: string;
  display_name: string;
  nostr_pubkey: string;
}

export interface Community {
  host: string;
  role: string;
  relay_url: string;
  name?: string;
}

export interface SignedIn {
  account: Account;
  is_operator: boolean;
  communities: Community[];
}

export type Login = ({ status: "signed-in" } & SignedIn) | { status: "unverified" };

export type MailProof = { token: string } | { email: string; code: string };

export interface EventTemplate {
  kind: number;
  created_at: number;
  tags: string[][];
  content: string;
}

export interface SignedEvent extends EventTemplate {
  id: string;
  pubkey: string;
  sig: string;
}

export interface RelayAnswer {
  status: number;
  headers?: Record<string, string>;
  body: string;
}

export interface ReminderIntent {
  d: string;
  createdAt: number;
  notBefore?: number;
  expiration?: number;
  content: unknown;
}

export type HourCycle = "h12" | "h23";

// What the core says of a pairing, phase by phase.
export type PairingStatus =
  | { phase: "connecting" | "transferring" | "complete" | "expired" | "uncertain" | "cancelled" }
  | { phase: "qr"; svg: string; uri: string }
  | { phase: "code"; code: string; codeEntry: boolean }
  | { phase: "error"; message: string };

// How much of a file the core has sent to the relay so far.
export interface UploadProgress {
  sent: number;
  total: number;
}

export const commands = {
  identity_restore: () => call<string | null>("identity_restore"),
  account_status: () => call<string | null>("account_status"),
  account_me: () => call<SignedIn | null>("account_me"),
  account_login: (email: string, password: string) => call<Login>("account_login", { email, password }),
  account_register: (email: string, password: string, displayName: string) =>
    call<null>("account_register", { email, password, displayName }),
  account_verify: (proof: MailProof, password: string) => call<SignedIn>("account_verify", { proof, password }),
  account_resend: (email: string) => call<null>("account_resend", { email }),
  account_forgot: (email: string) => call<null>("account_forgot", { email }),
  account_reset: (proof: MailProof, newPassword: string) =>
    call<null>("account_reset", { proof, newPassword }),
  account_logout: () => call<null>("account_logout"),
  account_change_password: (currentPassword: string, newPassword: string) =>
    call<null>("account_change_password", { currentPassword, newPassword }),
  sign_out: (wipe: boolean) => call<null>("sign_out", { wipe, removeAgents: false }),

  relay_http: (community: string, method: "GET" | "POST", path: string, body?: string) =>
    call<RelayAnswer>("relay_http", body === undefined ? { community, method, path } : { community, method, path, body }),
  relay_sign: (community: string, event: EventTemplate) => call<SignedEvent>("relay_sign", { community, event }),
  relay_channel_sign: (community: string, route: string, event: EventTemplate) =>
    call<SignedEvent>("relay_channel_sign", { community, route, event }),
  relay_channel_publish: (community: string, route: string, event: SignedEvent) =>
    call<RelayAnswer>("relay_channel_publish", { community, route, event }),
  relay_direct_message: (community: string, pubkeys: string[]) =>
    call<string>("relay_direct_message", { community, pubkeys }),

  relay_sign_read_state: (community: string, intent: { slot: string; createdAt: number; blob: unknown }) =>
    call<SignedEvent>("relay_sign_read_state", { community, intent }),
  relay_publish_read_state: (community: string, event: SignedEvent) =>
    call<RelayAnswer>("relay_publish_read_state", { community, event }),
  relay_decode_read_state: (community: string, events: unknown[]) =>
    call<{ eventId: string; blob: unknown }[]>("relay_decode_read_state", { community, events }),

  relay_sign_sidebar: (coordinate: string, payload: unknown, createdAt: number) =>
    call<SignedEvent>("relay_sign_sidebar", { coordinate, payload, createdAt }),
  relay_decode_sidebar: (events: unknown[]) => call<Record<string, unknown>>("relay_decode_sidebar", { events }),
  relay_sign_reminder: (intent: ReminderIntent) => call<SignedEvent>("relay_sign_reminder", { intent }),
  relay_decode_reminders: (events: unknown[]) =>
    call<{ eventId: string; content: unknown }[]>("relay_decode_reminders", { events }),

  pairing_account: () => call<string>("pairing_account"),
  pairing_start: (id: string, viewer: string, community: string) =>
    call<null>("pairing_start", { id, viewer, community }),
  pairing_status: (id: string) => call<PairingStatus>("pairing_status", { id }),
  pairing_confirm: (id: string) => call<null>("pairing_confirm", { id }),
  pairing_deny: (id: string) => call<null>("pairing_deny", { id }),
  pairing_cancel: (id: string) => call<PairingStatus>("pairing_cancel", { id }),

  relay_upload_begin: (id: string, size: number) => call<null>("relay_upload_begin", { id, size }),
  relay_upload_chunk: (id: string, offset: number, bytes: Uint8Array) =>
    call_raw<null>("relay_upload_chunk", { "x-zuvo-upload-id": id, "x-zuvo-upload-offset": String(offset) }, bytes),
  // A preparation ("voice:ogg" and the like) has the core convert the file before it is sent.
  relay_upload: (community: string, id: string, content_type: string, progress: BridgeChannel, preparation?: string) =>
    call_raw<RelayAnswer>("relay_upload", {
      "x-zuvo-upload-id": id,
      "x-zuvo-community": community,
      "x-zuvo-content-type": content_type,
      "x-zuvo-upload-progress": progress,
      ...(preparation ? { "x-zuvo-preparation": preparation } : {}),
    }),
  relay_upload_cancel: (id: string) => call<null>("relay_upload_cancel", { id }),
  media_stream_base: () => call<string | null>("media_stream_base"),
  media_download: (source: string, name: string) => call<null>("media_download", { source, name }),
  media_copy_image: (source: string) => call<null>("media_copy_image", { source }),

  deep_link_take: () => call<string[]>("deep_link_take"),
  deep_link_watch: (onEvent: BridgeChannel) => call<null>("deep_link_watch", { onEvent }),

  system_hour_cycle: () => call<HourCycle | null>("system_hour_cycle"),
  unread_indicator_set: (unread: boolean) => call<null>("unread_indicator_set", { unread }),
  notification_show: (id: string, title: string, body: string, onEvent: BridgeChannel) =>
    call<null>("notification_show", { id, title, body, onEvent }),

  shell_version: () => call<string>("shell:app-version"),
  // The desktop's browser, for a web address.
  shell_open_url: (url: string) => call<null>("shell:opener-open-url", { url }),
  shell_minimise: () => call<null>("shell:window-minimize"),
  shell_toggle_maximise: () => call<null>("shell:window-toggle-maximize"),
  shell_internal_toggle_maximise: () => call<null>("shell:window-internal-toggle-maximize"),
  shell_start_dragging: () => call<null>("shell:window-start-dragging"),
  shell_close: () => call<null>("shell:window-close"),
};
