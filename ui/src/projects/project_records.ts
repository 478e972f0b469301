// A community's projects as the relay holds them: repository announcements (kind 30617) naming
// the repository the relay hosts, and the coordinates ("30617:<owner>:<d-tag>") that refer to one.
import { tag_value, type Event } from "../shared/nostr";

export const project_kinds = {
  repository: 30617,
  task: 1621,
  comment: 1,
  status_open: 1630,
  status_done: 1631,
  status_closed: 1632,
  status_draft: 1633,
} as const;

export interface Project {
  owner: string;
  dtag: string;
  name: string;
  description: string;
  channel: string | undefined;
  coordinate: string;
  created_at: number;
}

const public_key = /^[0-9a-f]{64}$/;
// The repository names the relay serves to git.
const repository_name = /^(?!\.)(?!.*\.\.)[A-Za-z0-9._-]{1,64}$/;

export function repository_coordinate(owner: string, dtag: string): string {
  return `${project_kinds.repository}:${owner}:${dtag}`;
}

function utf8_length(text: string): number {
  return new TextEncoder().encode(text).length;
}

// The owner and d-tag of a repository coordinate; the d-tag is the whole rest, colons and all.
export function read_repository_coordinate(text: string): { owner: string; dtag: string } | undefined {
  const first = text.indexOf(":");
  const second = first < 0 ? -1 : text.indexOf(":", first + 1);
  if (second < 0 || text.slice(0, first) !== String(project_kinds.repository)) return undefined;
  const owner = text.slice(first + 1, second);
  const dtag = text.slice(second + 1);
  if (!public_key.test(owner) || dtag === "" || utf8_length(dtag) > 1024) return undefined;
  return { owner, dtag };
}

// A coordinate the project page can open: its d-tag must also be a repository name git can read.
export function openable_coordinate(text: string): { owner: string; dtag: string } | undefined {
  const read = read_repository_coordinate(text);
  return read && repository_name.test(read.dtag) ? read : undefined;
}

// The repositories an event refers to in its "a" tags, each once, in order.
export function project_references(event: Pick<Event, "tags">): string[] {
  const found = event.tags.filter((tag) => tag[0] === "a" && typeof tag[1] === "string" && openable_coordinate(tag[1]));
  return [...new Set(found.map((tag) => tag[1]))];
}

export function read_project(event: Event): Project | undefined {
  if (event.kind !== project_kinds.repository) return undefined;
  const dtag = tag_value(event, "d");
  if (!dtag || !repository_name.test(dtag)) return undefined;
  return {
    owner: event.pubkey,
    dtag,
    name: tag_value(event, "name") || dtag,
    description: tag_value(event, "description") ?? "",
    channel: tag_value(event, "zuvo-channel"),
    coordinate: repository_coordinate(event.pubkey, dtag),
    created_at: event.created_at,
  };
}

// The newest announcement of each repository, ordered by name.
export function merge_project(projects: Project[], project: Project): Project[] {
  const known = projects.find((entry) => entry.coordinate === project.coordinate);
  if (known && known.created_at >= project.created_at) return projects;
  return [...projects.filter((entry) => entry !== known), project].sort((a, b) => a.name.localeCompare(b.name));
}
