// The channel changes a person makes: a new channel (kind 9007, signed and posted like any
// event), its details (kind 9002), archiving, joining and leaving, which the core checks, signs and
// posts on the routes of channel changes.
import { commands, type EventTemplate } from "../commands/commands";
import { now_seconds } from "../shared/nostr";
import { ensure_accepted, publish } from "../messages/publish";
import type { Channel } from "./channels";

export interface ChannelDetails {
  name: string;
  about: string;
  visibility: "open" | "private";
}

export function creation_template(id: string, details: ChannelDetails): EventTemplate {
  const tags = [
    ["h", id],
    ["name", details.name.trim()],
    ["visibility", details.visibility],
    ["channel_type", "stream"],
  ];
  if (details.about.trim()) tags.push(["about", details.about.trim()]);
  return { kind: 9007, created_at: now_seconds(), tags, content: "" };
}

export function details_template(id: string, details: ChannelDetails): EventTemplate {
  return {
    kind: 9002,
    created_at: now_seconds(),
    tags: [["h", id], ["name", details.name.trim()], ["about", details.about.trim()], ["visibility", details.visibility]],
    content: "",
  };
}

// The core signs a change only when it keeps to its route's rules, and posts only what the person
// signed, so the change is signed first and then posted as it was signed.
async function change(community: string, route: string, template: EventTemplate): Promise<void> {
  const signed = await commands.relay_channel_sign(community, route, template);
  ensure_accepted(await commands.relay_channel_publish(community, route, signed));
}

export async function create_channel(community: string, details: ChannelDetails): Promise<string> {
  const id = crypto.randomUUID();
  await publish(community, creation_template(id, details));
  return id;
}

export const channel_changes = {
  details: (community: string, channel: Channel, details: ChannelDetails) =>
    change(community, "channel-details", details_template(channel.id, details)),
  archive: (community: string, channel: Channel, archived: boolean) =>
    change(community, "channel-lifecycle", {
      kind: 9002,
      created_at: now_seconds(),
      tags: [["h", channel.id], ["archived", String(archived)]],
      content: "",
    }),
  join: (community: string, channel: Channel) =>
    change(community, "channel-lifecycle", { kind: 9021, created_at: now_seconds(), tags: [["h", channel.id]], content: "" }),
  leave: (community: string, channel: Channel) =>
    change(community, "channel-lifecycle", { kind: 9022, created_at: now_seconds(), tags: [["h", channel.id]], content: "" }),
};
