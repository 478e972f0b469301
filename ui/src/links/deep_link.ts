// What a "zuvo:" link names: a community by its host ("zuvo://community/HOST"), or one of its
// channels ("zuvo://channel/HOST/CHANNEL", the channel's lowercase UUID).
import { lowercase_uuid } from "../shared/nostr";

export type DeepLink =
  | { kind: "community"; host: string }
  | { kind: "channel"; host: string; channel: string }
  | { kind: "unknown"; link: string };

// A host as the account lists communities: a name or address, with an optional port.
const host_form = /^[a-z0-9.-]+(:\d{1,5})?$|^\[[0-9a-f:]+\](:\d{1,5})?$/i;

export function read_deep_link(link: string): DeepLink {
  const unknown = { kind: "unknown", link } as const;
  const match = /^zuvo:\/\/(community|channel)\/([^/?#]+)(?:\/([^/?#]+))?\/?$/.exec(link.trim());
  if (!match) return unknown;
  const [, kind, raw_host, channel] = match;
  let host: string;
  try {
    host = decodeURIComponent(raw_host).toLowerCase();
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
