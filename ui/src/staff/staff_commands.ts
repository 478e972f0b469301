// The four staff commands. Staff failures arrive inside the answers as data; only a preview's
// failure rejects the call, with the failure record as the rejection's cause.
import { call, CommandFailure } from "../commands/bridge";
import type { AdminFailure, AttachmentRef, SaveOutcome, StaffContext, StaffOutcome, StaffRequest } from "./staff_types";

export const staff_commands = {
  relay_admin_discover: (relay: string) => call<string | null>("relay_admin_discover", { relay }),
  relay_admin_request: <T>(context: StaffContext, request: StaffRequest) =>
    call<StaffOutcome<T>>("relay_admin_request", { context, request }),
  relay_admin_attachment: (context: StaffContext, attachment: AttachmentRef) =>
    call<Uint8Array>("relay_admin_attachment", { context, attachment }),
  relay_admin_save_attachment: (context: StaffContext, attachment: AttachmentRef) =>
    call<SaveOutcome>("relay_admin_save_attachment", { context, attachment }),
};

// The failure record a rejected preview carries, when it carries one.
export function admin_failure_of(reason: unknown): AdminFailure | null {
  const cause = reason instanceof CommandFailure ? reason.cause : reason;
  if (!cause || typeof cause !== "object") return null;
  const failure = (cause as { failure?: unknown }).failure;
  if (!failure || typeof failure !== "object" || typeof (failure as AdminFailure).message !== "string") return null;
  return failure as AdminFailure;
}
