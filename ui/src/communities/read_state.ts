// What the person has read in a community: per channel, the time of the newest message read.
// The record is sealed to the person on the relay (read state, kind 30078) so that every device
// of theirs reads it; records from several devices merge by the later time of each channel.
export interface ReadStateBlob {
  v: 1;
  client_id: string;
  contexts: Record<string, number>;
}

// One record per community, under a slot of the page's own.
export const read_state_slot = "7a75766f726561647374617465000001";
export const read_state_d_tag = `read-state:${read_state_slot}`;

export function read_contexts(blob: unknown): Record<string, number> {
  if (!blob || typeof blob !== "object") return {};
  const contexts = (blob as { contexts?: unknown }).contexts;
  if (!contexts || typeof contexts !== "object") return {};
  const read: Record<string, number> = {};
  for (const [channel, time] of Object.entries(contexts)) {
    if (typeof time === "number" && Number.isFinite(time) && time >= 0) read[channel] = time;
  }
  return read;
}

export function merge_contexts(...all: Record<string, number>[]): Record<string, number> {
  const merged: Record<string, number> = {};
  for (const contexts of all) {
    for (const [channel, time] of Object.entries(contexts)) merged[channel] = Math.max(merged[channel] ?? 0, time);
  }
  return merged;
}

export interface SeenMessage {
  channel: string;
  author: string;
  created_at: number;
  mentions: string[];
}

export interface Unread {
  count: number;
  mentions: number;
}

// Unread messages per channel: others' messages after the channel's read time.
export function unread_by_channel(
  messages: Iterable<SeenMessage>,
  read: Record<string, number>,
  me: string,
): Record<string, Unread> {
  const unread: Record<string, Unread> = {};
  for (const message of messages) {
    if (message.author === me || message.created_at <= (read[message.channel] ?? 0)) continue;
    const entry = (unread[message.channel] ??= { count: 0, mentions: 0 });
    entry.count += 1;
    if (message.mentions.includes(me)) entry.mentions += 1;
  }
  return unread;
}
