// A community's channels as its relay describes them (NIP-29 group metadata, kind 39000): the
// newest description of each group wins. Direct-message channels carry the topic "dm".
import { has_tag, kinds, lowercase_uuid, tag_value, tag_values, type Event } from "../shared/nostr";

export interface Channel {
  id: string;
  name: string;
  about: string;
  visibility: "open" | "private";
  archived: boolean;
  direct: boolean;
  members: string[];
  updated_at: number;
}

export function read_channel(event: Event): Channel | undefined {
  if (event.kind !== kinds.group_metadata) return undefined;
  const id = tag_value(event, "d");
  if (!id || !lowercase_uuid.test(id)) return undefined;
  const archived = event.tags.some((tag) => tag[0] === "archived" && (tag.length === 1 || tag[1] === "true"));
  return {
    id,
    name: tag_value(event, "name") ?? id.slice(0, 8),
    about: tag_value(event, "about") ?? "",
    visibility: has_tag(event, "private") || tag_value(event, "visibility") === "private" ? "private" : "open",
    archived,
    direct: tag_values(event, "t").includes("dm"),
    members: tag_values(event, "p"),
    updated_at: event.created_at,
  };
}

export class ChannelDirectory {
  #channels = new Map<string, Channel>();
  // The newest member list of each group, kept apart: the relay may send it before the group's
  // description, and a newer description does not list members.
  #members = new Map<string, { members: string[]; updated_at: number }>();

  // True when the event changed what the directory holds.
  add(event: Event): boolean {
    if (event.kind === kinds.group_members) return this.#add_members(event);
    const channel = read_channel(event);
    if (!channel) return false;
    const known = this.#channels.get(channel.id);
    if (known && known.updated_at > channel.updated_at) return false;
    this.#channels.set(channel.id, { ...channel, members: channel.members.length ? channel.members : (this.#members.get(channel.id)?.members ?? []) });
    return true;
  }

  #add_members(event: Event): boolean {
    const id = tag_value(event, "d");
    if (!id) return false;
    const listed = this.#members.get(id);
    if (listed && listed.updated_at > event.created_at) return false;
    const members = tag_values(event, "p");
    this.#members.set(id, { members, updated_at: event.created_at });
    const known = this.#channels.get(id);
    if (!known) return false;
    this.#channels.set(id, { ...known, members });
    return true;
  }

  get(id: string): Channel | undefined {
    return this.#channels.get(id);
  }

  // Channels by name, archived ones last; direct messages apart.
  channels(): Channel[] {
    return [...this.#channels.values()]
      .filter((channel) => !channel.direct)
      .sort((a, b) => Number(a.archived) - Number(b.archived) || a.name.localeCompare(b.name));
  }

  direct_messages(): Channel[] {
    return [...this.#channels.values()].filter((channel) => channel.direct).sort((a, b) => b.updated_at - a.updated_at);
  }
}
