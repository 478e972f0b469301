// What the pairing dialog says in each phase, and which phases are over. An error's text is the
// core's own, shown as it stands.
import type { PairingStatus } from "../commands/commands";

export function pairing_text(status: PairingStatus): string {
  switch (status.phase) {
    case "connecting":
      return "Getting a pairing code ready…";
    case "qr":
      return "Scan this code with Zuvo on your phone.";
    case "code":
      return status.codeEntry
        ? "Type this code on your phone."
        : "Check that your phone shows this same code.";
    case "transferring":
      return "Sending your account to your phone…";
    case "complete":
      return "Your phone now has your account.";
    case "expired":
      return "The pairing code expired before your phone answered. Start again for a new code.";
    case "uncertain":
      return "The pairing stopped while your account was on its way. Your phone may or may not have your account: check your phone before pairing again.";
    case "error":
      return status.message;
    case "cancelled":
      return "Pairing was cancelled.";
  }
}

// Nothing more happens in these phases: the dialog stops asking and offers to start again.
export function pairing_is_over(status: PairingStatus): boolean {
  return ["complete", "expired", "uncertain", "error", "cancelled"].includes(status.phase);
}

// The person answers on the desktop only when both screens show a code to compare.
export function pairing_awaits_comparison(status: PairingStatus): boolean {
  return status.phase === "code" && !status.codeEntry;
}
