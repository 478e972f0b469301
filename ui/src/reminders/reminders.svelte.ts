// The person's reminders in a community: read from the relay and opened by the core, each raised
// as a desktop notification at its time and then closed as done.
import { commands, type ReminderIntent } from "../commands/commands";
import { failure_text } from "../commands/bridge";
import type { RelayLink } from "../communities/relay_link";
import { publish_signed } from "../messages/publish";
import { now_seconds, type Event } from "../shared/nostr";
import { raise_notice } from "../notifications/desktop_notice";
import { done_intent, pending_intent, pending_reminders, new_reminder_name, reminder_kind, type PendingReminder, type ReminderTarget } from "./reminder_rules";

// The core opens at most this many reminder events in one call.
const decode_batch = 256;
const longest_timer_ms = 2 ** 31 - 1;

export class Reminders {
  pending = $state.raw<PendingReminder[]>([]);
  #events: Event[] = [];
  #opened = new Map<string, unknown>();
  #timers = new Map<string, ReturnType<typeof setTimeout>>();
  #origin: string;
  #community_name: string;
  #close: (() => void) | undefined;
  #loaded = false;

  constructor(origin: string, community_name: string) {
    this.#origin = origin;
    this.#community_name = community_name;
  }

  start(link: RelayLink, me: string): void {
    this.#close = link.subscribe([{ kinds: [reminder_kind], authors: [me] }], {
      onevent: (event) => {
        this.#events.push(event);
        if (this.#loaded) void this.#open([event]);
      },
      oneose: () => {
        this.#loaded = true;
        void this.#open(this.#events);
      },
    });
  }

  stop(): void {
    this.#close?.();
    for (const timer of this.#timers.values()) clearTimeout(timer);
    this.#timers.clear();
  }

  async #open(events: Event[]): Promise<void> {
    for (let start = 0; start < events.length; start += decode_batch) {
      try {
        const opened = await commands.relay_decode_reminders(events.slice(start, start + decode_batch));
        for (const entry of opened) this.#opened.set(entry.eventId, entry.content);
      } catch (failure) {
        console.warn("Reminders could not be opened:", failure_text(failure));
      }
    }
    this.pending = pending_reminders(this.#events, this.#opened);
    this.#schedule();
  }

  #schedule(): void {
    for (const timer of this.#timers.values()) clearTimeout(timer);
    this.#timers.clear();
    for (const reminder of this.pending) {
      const wait = Math.min(longest_timer_ms, Math.max(0, reminder.not_before * 1000 - Date.now()));
      this.#timers.set(reminder.d, setTimeout(() => void this.#raise(reminder), wait));
    }
  }

  async #raise(reminder: PendingReminder): Promise<void> {
    if (reminder.not_before * 1000 > Date.now()) return this.#schedule();
    const body = reminder.content.target?.preview || reminder.content.note || "";
    try {
      await raise_notice(`Reminder in ${this.#community_name}`, body);
      await this.#publish(done_intent(reminder, now_seconds()));
    } catch (failure) {
      console.warn("A reminder could not be raised:", failure_text(failure));
    }
  }

  async #publish(intent: ReminderIntent): Promise<void> {
    const signed = await commands.relay_sign_reminder(intent);
    await publish_signed(this.#origin, signed);
  }

  remind(target: ReminderTarget, at: number): Promise<void> {
    return this.#publish(pending_intent(new_reminder_name(), target, at, now_seconds()));
  }
}
