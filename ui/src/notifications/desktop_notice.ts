// A desktop notification through the core, and what became of it: a click brings the window to
// the front (the core does that) and the page then opens what the notice was about.
import { commands } from "../commands/commands";
import { open_channel } from "../commands/bridge";

export interface NoticeOutcome {
  id: string;
  kind: "activated" | "closed" | "failed";
  error?: string;
}

const longest_body = 300;

export function notice_body(text: string): string {
  const flat = text.replace(/\s+/g, " ").trim();
  return flat.length > longest_body ? `${flat.slice(0, longest_body - 1)}…` : flat;
}

export async function raise_notice(title: string, body: string, onclick?: () => void): Promise<void> {
  const outcome = open_channel<NoticeOutcome>((event) => {
    outcome.close();
    if (event.kind === "activated") onclick?.();
    else if (event.kind === "failed") console.warn("A notification was not shown:", event.error ?? "");
  });
  try {
    await commands.notification_show(crypto.randomUUID(), title, notice_body(body), outcome);
  } catch (failure) {
    outcome.close();
    throw failure;
  }
}
