// Which arriving messages raise a desktop notification: the person's choice for each community,
// else their choice for all of them.
import { read_json, write_json, type KeyValueStore } from "../shared/page_storage";

export type NotifyLevel = "all" | "mentions" | "none";

export interface NotifyChoices {
  everywhere: NotifyLevel;
  communities: Record<string, NotifyLevel>;
}

const storage_key = "zuvo.notifications";
const levels: readonly NotifyLevel[] = ["all", "mentions", "none"];

export function is_level(value: unknown): value is NotifyLevel {
  return typeof value === "string" && (levels as readonly string[]).includes(value);
}

export function read_notify_choices(store: KeyValueStore): NotifyChoices {
  const stored = read_json<Partial<NotifyChoices> | null>(store, storage_key, null);
  const communities: Record<string, NotifyLevel> = {};
  if (stored?.communities && typeof stored.communities === "object") {
    for (const [origin, level] of Object.entries(stored.communities)) if (is_level(level)) communities[origin] = level;
  }
  return { everywhere: is_level(stored?.everywhere) ? stored.everywhere : "mentions", communities };
}

export function write_notify_choices(store: KeyValueStore, choices: NotifyChoices): void {
  write_json(store, storage_key, choices);
}

export function level_in(choices: NotifyChoices, community: string): NotifyLevel {
  return choices.communities[community] ?? choices.everywhere;
}

export function should_notify(level: NotifyLevel, message: { mentions_me: boolean; direct: boolean }): boolean {
  if (level === "all") return true;
  if (level === "mentions") return message.mentions_me || message.direct;
  return false;
}
