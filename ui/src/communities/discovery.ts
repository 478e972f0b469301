// What a community relay says of itself before one joins: its information document ("/", NIP-11)
// and its join policy ("/api/join-policy"), both fetched through the core.
import { commands } from "../commands/commands";
import { ensure_accepted } from "../messages/publish";

export interface RelayDocument {
  name: string;
  description: string;
  groups: boolean;
}

function object_of(text: string): Record<string, unknown> | undefined {
  try {
    const value = JSON.parse(text) as unknown;
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;
  } catch {
    return undefined;
  }
}

export function read_relay_document(body: string, host: string): RelayDocument | undefined {
  const document = object_of(body);
  if (!document) return undefined;
  const text = (value: unknown) => (typeof value === "string" ? value.trim() : "");
  const nips = Array.isArray(document.supported_nips) ? document.supported_nips : [];
  return { name: text(document.name) || host, description: text(document.description), groups: nips.includes(29) };
}

const policy_words: Record<string, string> = {
  open: "Anyone can join.",
  invite: "Joining needs an invitation.",
  invite_only: "Joining needs an invitation.",
  closed: "Joining needs an invitation.",
  request: "Joining needs the staff's approval.",
};

// The policy in words; nothing when the relay's answer says nothing this page knows.
export function join_policy_text(body: string): string | undefined {
  const policy = object_of(body);
  if (!policy) return undefined;
  if (policy.invite_only === true || policy.requires_invitation === true) return policy_words.invite;
  if (policy.open === true) return policy_words.open;
  for (const key of ["policy", "mode"]) {
    const value = policy[key];
    if (typeof value === "string" && value.trim() !== "") return policy_words[value.trim().toLowerCase()] ?? value.trim();
  }
  const message = policy.message ?? policy.description;
  return typeof message === "string" && message.trim() !== "" ? message.trim() : undefined;
}

export async function discover(origin: string, host: string): Promise<{ document: RelayDocument; policy?: string }> {
  const answer = ensure_accepted(await commands.relay_http(origin, "GET", "/"));
  const document = read_relay_document(answer.body, host);
  if (!document || !document.groups) throw new Error("This address does not answer as a community relay.");
  const policy = await commands.relay_http(origin, "GET", "/api/join-policy").catch(() => undefined);
  return { document, policy: policy && policy.status === 200 ? join_policy_text(policy.body) : undefined };
}
