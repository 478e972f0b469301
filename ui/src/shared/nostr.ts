// The shapes of the relay's events the page reads, and the small readers of their tags.
import type { Event } from "nostr-tools/core";

export type { Event };

// NIP-29 groups: chat messages, reactions and deletions, and the relay's own group records.
export const kinds = {
  profile: 0,
  deletion: 5,
  reaction: 7,
  chat: 9,
  group_metadata: 39000,
  group_members: 39002,
} as const;

export function tag_value(event: Pick<Event, "tags">, name: string): string | undefined {
  return event.tags.find((tag) => tag[0] === name)?.[1];
}

export function tag_values(event: Pick<Event, "tags">, name: string): string[] {
  return event.tags.filter((tag) => tag[0] === name && typeof tag[1] === "string").map((tag) => tag[1]);
}

export function has_tag(event: Pick<Event, "tags">, name: string): boolean {
  return event.tags.some((tag) => tag[0] === name);
}

// The "e" tag with a NIP-10 marker ("root", "reply", "edit"), when the event carries one.
export function marked_reference(event: Pick<Event, "tags">, marker: string): string | undefined {
  return event.tags.find((tag) => tag[0] === "e" && tag[3] === marker)?.[1];
}

export const lowercase_uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

export function now_seconds(): number {
  return Math.floor(Date.now() / 1000);
}
