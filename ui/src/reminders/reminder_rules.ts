// Reminders as the relay keeps them (kind 30300, sealed to the person): pending ones carry the
// time they wait for, closed ones an expiration a month ahead. The newest event of each `d` wins.
import type { ReminderIntent } from "../commands/commands";
import { tag_value, type Event } from "../shared/nostr";

export const reminder_kind = 30300;
const closed_lifetime_seconds = 30 * 24 * 3600;
const preview_limit = 1024;

export interface ReminderTarget {
  eventId: string;
  authorPubkey: string;
  channelId: string;
  preview: string;
}

export interface ReminderContent {
  status: "pending" | "done" | "cancelled";
  note?: string;
  target?: ReminderTarget;
}

export interface PendingReminder {
  d: string;
  not_before: number;
  content: ReminderContent;
}

export function new_reminder_name(): string {
  return crypto.randomUUID().replaceAll("-", "");
}

// At most the limit in UTF-16 units, never cutting a character in two.
export function preview_of(text: string): string {
  if (text.length <= preview_limit) return text;
  const cut = text.slice(0, preview_limit);
  return /[\uD800-\uDBFF]$/.test(cut) ? cut.slice(0, -1) : cut;
}

export function pending_intent(d: string, target: ReminderTarget, at: number, now: number): ReminderIntent {
  return { d, createdAt: now, notBefore: at, content: { status: "pending", target: { ...target, preview: preview_of(target.preview) } } };
}

export function done_intent(reminder: PendingReminder, now: number): ReminderIntent {
  return { d: reminder.d, createdAt: now, expiration: now + closed_lifetime_seconds, content: { ...reminder.content, status: "done" } };
}

// The reminders still waiting, from the newest event of each name that the core opened.
export function pending_reminders(events: Event[], opened: Map<string, unknown>): PendingReminder[] {
  const newest = new Map<string, Event>();
  for (const event of events) {
    const d = tag_value(event, "d");
    if (!d || !opened.has(event.id)) continue;
    const known = newest.get(d);
    if (!known || known.created_at < event.created_at) newest.set(d, event);
  }
  const pending: PendingReminder[] = [];
  for (const [d, event] of newest) {
    const not_before = Number(tag_value(event, "not_before"));
    const content = opened.get(event.id) as ReminderContent;
    if (Number.isSafeInteger(not_before) && content?.status === "pending") pending.push({ d, not_before, content });
  }
  return pending.sort((a, b) => a.not_before - b.not_before);
}
