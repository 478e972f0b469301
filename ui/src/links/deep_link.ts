// What a "zuvo:" link names: a community by its host ("zuvo://community/HOST"), one of its
// channels ("zuvo://channel/HOST/CHANNEL", the channel's lowercase UUID), or an invitation by the
// token the account service mails ("zuvo://invite/TOKEN").
import { lowercase_uuid } from "../shared/nostr";

export type DeepLink =
  | { kind: "community"; host: string }
  | { kind: "channel"; host: string; channel: string }
  | { kind: "invitation"; token: string }
  | { kind: "unknown"; link: string };

// A host as the account lists communities: a name or address, with an optional port.
const host_form = /^[a-z0-9.-]+(:\d{1,5})?$|^\[[0-9a-f:]+\](:\d{1,5})?$/i;
// The tokens the core looks invitations up by; none needs escaping in a link.
const invitation_token_form = /^[A-Za-z0-9_-]{1,128}$/;

export function read_deep_link(link: string): DeepLink {
  const unknown = { kind: "unknown", link } as const;
  const match = /^zuvo:\/\/(community|channel|invite)\/([^/?#]+)(?:\/([^/?#]+))?\/?$/.exec(link.trim());
  if (!match) return unknown;
  const [, kind, raw_name, channel] = match;
  if (kind === "invite") {
    return channel === undefined && invitation_token_form.test(raw_name) ? { kind: "invitation", token: raw_name } : unknown;
  }
  let host: string;
  try {
    host = decodeURIComponent(raw_name).toLowerCase();
  } catch {
    return unknown;
  }
  if (!host_form.test(host)) return unknown;
  if (kind === "community") return channel === undefined ? { kind, host } : unknown;
  return channel !== undefined && lowercase_uuid.test(channel) ? { kind: "channel", host, channel } : unknown;
}

export function not_understood_text(link: string): string {
  const shown = link.length > 120 ? `${link.slice(0, 119)}…` : link;
  return `Zuvo could not understand the link “${shown}”.`;
}

export function not_joined_text(host: string): string {
  return `The link names the community ${host}, which you have not joined.`;
}
