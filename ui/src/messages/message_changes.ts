// A change a person makes to a message (a reaction, an edit, a deletion) on its way to the relay:
// pending until the relay takes it, or failed with the reason until it is retried or dismissed.
import type { EventTemplate } from "../commands/commands";

export type ChangeKind = "reaction" | "reaction_removal" | "edit" | "deletion";

export interface MessageChange {
  local_id: string;
  kind: ChangeKind;
  // The start of the message changed, so that the person knows which one it was.
  excerpt: string;
  // Made again for each attempt, with the time of that attempt.
  template: () => EventTemplate;
  state: "pending" | "failed";
  failure?: string;
}

const excerpt_length = 60;

export function excerpt_of(text: string): string {
  const line = text.replace(/\s+/g, " ").trim();
  return line.length > excerpt_length ? `${line.slice(0, excerpt_length - 1)}…` : line;
}

const pending_texts: Record<ChangeKind, string> = {
  deletion: "Deleting…",
  edit: "Saving the edit…",
  reaction: "Adding the reaction…",
  reaction_removal: "Taking the reaction back…",
};

const failed_texts: Record<ChangeKind, string> = {
  deletion: "Not deleted",
  edit: "Edit not saved",
  reaction: "Reaction not added",
  reaction_removal: "Reaction not taken back",
};

export function change_pending_text(change: MessageChange): string {
  return pending_texts[change.kind];
}

export function change_failed_text(change: MessageChange): string {
  return `${failed_texts[change.kind]}: ${change.failure ?? ""}`;
}
