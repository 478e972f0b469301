// Sending a message: the core signs it (the page holds no key) and carries it to the relay's
// "/events"; the relay's refusal comes back as a plain text.
import { commands, type EventTemplate, type RelayAnswer, type SignedEvent } from "../commands/commands";
import { generic_failure_text } from "../commands/bridge";
import { kinds, now_seconds } from "../shared/nostr";
import { imeta_tag, type Attachment } from "../attachments/attachment";

export function chat_template(
  channel: string,
  text: string,
  mentions: string[],
  root?: string,
  attachments: Attachment[] = [],
): EventTemplate {
  const tags: string[][] = [["h", channel]];
  if (root) tags.push(["e", root, "", "root"]);
  for (const person of new Set(mentions)) tags.push(["p", person]);
  for (const attachment of attachments) tags.push(imeta_tag(attachment));
  return { kind: kinds.chat, created_at: now_seconds(), tags, content: text };
}

// A reaction names the message, its author and its kind, as reactions of every client do.
export function reaction_template(channel: string, message: string, author: string, emoji: string): EventTemplate {
  const tags = [["h", channel], ["e", message], ["p", author], ["k", String(kinds.chat)]];
  return { kind: kinds.reaction, created_at: now_seconds(), tags, content: emoji };
}

// An edit is a message of its own that points at the one it replaces.
export function edit_template(channel: string, message: string, text: string): EventTemplate {
  return { kind: kinds.chat, created_at: now_seconds(), tags: [["h", channel], ["e", message, "", "edit"]], content: text };
}

// The core signs a channel deletion only with the kinds of what it removes ("k"), beside the
// channel and the events themselves.
export function deletion_template(channel: string, events: string[], of_kinds: number[]): EventTemplate {
  const tags = [["h", channel], ...events.map((id) => ["e", id]), ...[...new Set(of_kinds)].map((kind) => ["k", String(kind)])];
  return { kind: kinds.deletion, created_at: now_seconds(), tags, content: "" };
}

// A relay answers a refused event with a JSON body naming why, or with a text of its own.
export function refusal_text(answer: RelayAnswer): string {
  const body = answer.body.trim();
  try {
    const read = JSON.parse(body) as { message?: unknown; error?: unknown; reason?: unknown };
    for (const candidate of [read.message, read.reason, read.error]) {
      if (typeof candidate === "string" && candidate.trim() !== "") return candidate;
    }
  } catch {
    if (body !== "" && body.length <= 300 && !body.startsWith("<")) return body;
  }
  return answer.status >= 500 ? "The relay could not take the message. Try again." : generic_failure_text;
}

// The answer when the relay took the request (2xx); otherwise its refusal as the person reads it.
export function ensure_accepted(answer: RelayAnswer): RelayAnswer {
  if (answer.status < 200 || answer.status > 299) throw new Error(refusal_text(answer));
  return answer;
}

// Posts an event the core signed to the relay's "/events".
export async function publish_signed(community: string, signed: SignedEvent): Promise<SignedEvent> {
  ensure_accepted(await commands.relay_http(community, "POST", "/events", JSON.stringify(signed)));
  return signed;
}

export async function publish(community: string, template: EventTemplate): Promise<SignedEvent> {
  return publish_signed(community, await commands.relay_sign(community, template));
}
