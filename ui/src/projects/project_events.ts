// A project's tasks (kind 1621), the comments on them (kind 1) and their status (kinds 1630 to
// 1633), composed in the forms the core agrees to sign and read back from the relay's events.
import type { EventTemplate } from "../commands/commands";
import { now_seconds, tag_value, type Event } from "../shared/nostr";
import { project_kinds } from "./project_records";

export const max_subject_characters = 256;
export const max_text_bytes = 32768;

export type TaskStatus = "open" | "done" | "closed" | "draft";

const status_kinds: Record<TaskStatus, number> = {
  open: project_kinds.status_open,
  done: project_kinds.status_done,
  closed: project_kinds.status_closed,
  draft: project_kinds.status_draft,
};

function bytes_of(text: string): number {
  return new TextEncoder().encode(text).length;
}

// Why a task cannot be sent as it stands, or null.
export function task_problem(subject: string, body: string): string | null {
  const characters = [...subject.trim()].length;
  if (characters === 0) return "Give the task a subject.";
  if (characters > max_subject_characters) return `A subject has at most ${max_subject_characters} characters.`;
  if (bytes_of(body) > max_text_bytes) return "The description is too long.";
  return null;
}

export function comment_problem(text: string): string | null {
  if (text.trim() === "") return "Write a comment first.";
  if (bytes_of(text) > max_text_bytes) return "The comment is too long.";
  return null;
}

export function task_template(coordinate: string, subject: string, body: string): EventTemplate {
  return {
    kind: project_kinds.task,
    created_at: now_seconds(),
    tags: [["a", coordinate], ["subject", subject.trim()]],
    content: body,
  };
}

// A comment in a task's thread; the task's author is named so that they hear of it.
export function comment_template(coordinate: string, task: Task, text: string): EventTemplate {
  return {
    kind: project_kinds.comment,
    created_at: now_seconds(),
    tags: [["e", task.id, "", "root"], ["a", coordinate], ["p", task.author]],
    content: text,
  };
}

export function status_template(coordinate: string, task: Task, status: TaskStatus): EventTemplate {
  return {
    kind: status_kinds[status],
    created_at: now_seconds(),
    tags: [["e", task.id, "", "root"], ["a", coordinate], ["p", task.author]],
    content: "",
  };
}

export interface Comment {
  id: string;
  author: string;
  created_at: number;
  text: string;
}

export interface Task {
  id: string;
  author: string;
  created_at: number;
  subject: string;
  body: string;
  status: TaskStatus;
  status_at: number;
  comments: Comment[];
}

// The root an event of a thread belongs to: its one "e" tag marked "root".
function thread_root(event: Event): string | undefined {
  const roots = event.tags.filter((tag) => tag[0] === "e");
  return roots.length === 1 && roots[0][3] === "root" ? roots[0][1] : undefined;
}

// The tasks of one repository as their events arrive, in any order. A status counts only from the
// task's author or the project's owner; the newest such one decides.
export class TaskBoard {
  readonly #coordinate: string;
  readonly #owner: string;
  #tasks = new Map<string, Task>();
  #waiting: Event[] = [];
  #seen = new Set<string>();

  constructor(coordinate: string, owner: string) {
    this.#coordinate = coordinate;
    this.#owner = owner;
  }

  add(event: Event): boolean {
    if (this.#seen.has(event.id) || tag_value(event, "a") !== this.#coordinate) return false;
    this.#seen.add(event.id);
    if (event.kind === project_kinds.task) {
      this.#tasks.set(event.id, {
        id: event.id,
        author: event.pubkey,
        created_at: event.created_at,
        subject: tag_value(event, "subject") ?? "",
        body: event.content,
        status: "open",
        status_at: 0,
        comments: [],
      });
      const waiting = this.#waiting.filter((other) => thread_root(other) === event.id);
      this.#waiting = this.#waiting.filter((other) => thread_root(other) !== event.id);
      waiting.forEach((other) => this.#apply(other));
      return true;
    }
    return this.#apply(event);
  }

  #apply(event: Event): boolean {
    const root = thread_root(event);
    if (!root) return false;
    const task = this.#tasks.get(root);
    if (!task) {
      this.#waiting.push(event);
      return false;
    }
    if (event.kind === project_kinds.comment) {
      task.comments = [...task.comments, { id: event.id, author: event.pubkey, created_at: event.created_at, text: event.content }]
        .sort((a, b) => a.created_at - b.created_at);
      return true;
    }
    const status = (Object.keys(status_kinds) as TaskStatus[]).find((name) => status_kinds[name] === event.kind);
    if (!status || (event.pubkey !== task.author && event.pubkey !== this.#owner) || event.created_at < task.status_at) {
      return false;
    }
    task.status = status;
    task.status_at = event.created_at;
    return true;
  }

  // Newest first.
  tasks(): Task[] {
    return [...this.#tasks.values()].map((task) => ({ ...task })).sort((a, b) => b.created_at - a.created_at);
  }
}
