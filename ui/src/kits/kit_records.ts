// Channel kits as the core accepts them: the record, its recipe name and `d` tag, and the
// unsigned event (kind 30078) that carries the record sealed to the person.
import type { EventTemplate } from "../commands/commands";

export const kit_kind = 30078;
// The recipes a kit of a channel carries; the team texts and their chunks are not listed here.
export const channel_kit_recipes = ["zuvo-channel-kit-v1", "zuvo-channel-kit-v2", "zuvo-me-kit-v1"];

export interface KitRecord {
  version: 1 | 2;
  community: string;
  deleted: boolean;
  value: { type: string; id: string; [key: string]: unknown };
}

export function is_kit_id(text: string): boolean {
  return /^[A-Za-z0-9_-]{1,128}$/.test(text);
}

export function is_public_key(text: string): boolean {
  return /^[0-9a-f]{64}$/.test(text);
}

export interface TemplateDraft {
  id: string;
  name: string;
  description: string;
}

export interface TeamDraft {
  id: string;
  name: string;
  agents: string[];
}

export function template_record(community: string, draft: TemplateDraft): KitRecord {
  return {
    version: 1,
    community,
    deleted: false,
    value: { type: "template", id: draft.id, name: draft.name, description: draft.description, teamIds: [], agents: [], canvas: "" },
  };
}

export function team_record(community: string, draft: TeamDraft): KitRecord {
  return { version: 1, community, deleted: false, value: { type: "team", id: draft.id, name: draft.name, agents: draft.agents } };
}

// What is wrong with a draft before the core is asked, or nothing; the core checks the rest.
export function draft_problem(draft: { id: string; name: string; agents?: string[] }): string | null {
  if (!is_kit_id(draft.id)) return "An id is 1 to 128 letters, digits, “-” or “_”";
  if (!draft.name.trim()) return "A kit needs a name";
  if ([...draft.name].length > 120) return "A name has at most 120 characters";
  const agents = draft.agents ?? [];
  if (agents.some((key) => !is_public_key(key))) return "Agents are named by 64 lowercase hex digits";
  if (new Set(agents).size !== agents.length) return "An agent is named twice";
  return null;
}

export function kit_recipe_name(record: KitRecord): string {
  const { type, id } = record.value;
  if (type === "team-payload") return "zuvo-team-payload-v1";
  if (type === "team-text") return "zuvo-team-text-v1";
  if (record.version === 2) return "zuvo-channel-kit-v2";
  if (type === "groups" && id === "me") return "zuvo-me-kit-v1";
  if (type === "template" && id.startsWith("me-section-")) return "zuvo-me-kit-v1";
  return "zuvo-channel-kit-v1";
}

// The community text as it stands in a `d` tag: every byte but A-Z a-z 0-9 - _ . ! ~ * ' ( )
// as "%" and two upper-case hex digits, which is what encodeURIComponent does.
export function kit_community_text(community: string): string {
  return encodeURIComponent(community);
}

// The `d` tag of a team, template or placement record (team texts and chunks are made elsewhere).
export function kit_d_tag(record: KitRecord): string {
  return [kit_recipe_name(record), kit_community_text(record.community), record.value.type, record.value.id].join(":");
}

export function kit_event(record: KitRecord, sealed: string, created_at: number): EventTemplate {
  return { kind: kit_kind, created_at, tags: [["d", kit_d_tag(record)], ["t", kit_recipe_name(record)]], content: sealed };
}

// One kit as the shelf lists it, from a record the core opened.
export interface KitSummary {
  event_id: string;
  type: string;
  id: string;
  name: string;
  detail: string;
  deleted: boolean;
}

export function kit_summary(event_id: string, record: unknown): KitSummary | null {
  if (!record || typeof record !== "object") return null;
  const { value, deleted } = record as Partial<KitRecord>;
  if (!value || typeof value.type !== "string" || typeof value.id !== "string") return null;
  const name = typeof value.name === "string" ? value.name : value.id;
  const agents = Array.isArray(value.agents) ? value.agents.length : 0;
  const detail =
    value.type === "template"
      ? (typeof value.description === "string" && value.description) || "a channel template"
      : value.type === "team"
        ? `${agents} ${agents === 1 ? "agent" : "agents"}`
        : value.type;
  return { event_id, type: value.type, id: value.id, name, detail, deleted: deleted === true };
}

// Batches of at most 16 events, as the core opens them.
export function in_batches<T>(items: T[], size = 16): T[][] {
  const batches: T[][] = [];
  for (let start = 0; start < items.length; start += size) batches.push(items.slice(start, start + size));
  return batches;
}

// The newest event of every `d` tag: an addressable event replaces the older ones.
export function newest_by_address<T extends { created_at: number; tags: string[][] }>(events: T[]): T[] {
  const newest = new Map<string, T>();
  for (const event of events) {
    const d = event.tags.find((tag) => tag[0] === "d")?.[1] ?? "";
    const known = newest.get(d);
    if (!known || known.created_at < event.created_at) newest.set(d, event);
  }
  return [...newest.values()];
}
