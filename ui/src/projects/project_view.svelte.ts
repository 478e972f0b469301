// One project page: its repository read through the core (the overview, then a file or a commit
// on request, each read cancelled when another replaces it or the page closes), and its tasks.
import type { CommunityState } from "../communities/community.svelte";
import { failure_text } from "../commands/bridge";
import { publish } from "../messages/publish";
import { project_commands, type GitRead } from "./project_commands";
import { repository_coordinate } from "./project_records";
import { read_outcome, type RepositoryAnswer } from "./repository";
import {
  comment_problem,
  comment_template,
  status_template,
  task_problem,
  task_template,
  TaskBoard,
  type Task,
  type TaskStatus,
} from "./project_events";
import { project_kinds } from "./project_records";

type Part = "overview" | "file" | "commit";

export class ProjectView {
  readonly community: CommunityState;
  readonly owner: string;
  readonly dtag: string;
  readonly coordinate: string;
  overview = $state<RepositoryAnswer | null>(null);
  shown = $state<RepositoryAnswer | null>(null);
  reading = $state<Part | null>(null);
  failure = $state("");
  tasks = $state<Task[]>([]);
  task_failure = $state("");
  #reads = new Map<Part, string>();
  #board: TaskBoard;
  #close_tasks: (() => void) | undefined;

  constructor(community: CommunityState, owner: string, dtag: string) {
    this.community = community;
    this.owner = owner;
    this.dtag = dtag;
    this.coordinate = repository_coordinate(owner, dtag);
    this.#board = new TaskBoard(this.coordinate, owner);
  }

  start(): void {
    void this.#read("overview", null, null);
    this.#close_tasks = this.community.link.subscribe(
      [
        {
          kinds: [project_kinds.task, project_kinds.comment, project_kinds.status_open, project_kinds.status_done,
            project_kinds.status_closed, project_kinds.status_draft],
          "#a": [this.coordinate],
        },
      ],
      { onevent: (event) => this.#board.add(event) && (this.tasks = this.#board.tasks()) },
    );
  }

  stop(): void {
    this.#close_tasks?.();
    for (const id of this.#reads.values()) project_commands.relay_project_git_cancel(id).catch(() => undefined);
    this.#reads.clear();
  }

  open_file(path: string): Promise<void> {
    return this.#read("file", null, path);
  }

  open_commit(hash: string): Promise<void> {
    return this.#read("commit", hash, null);
  }

  back_to_overview(): void {
    this.#cancel("file");
    this.#cancel("commit");
    this.shown = null;
    this.reading = null;
    this.failure = "";
  }

  #cancel(part: Part): void {
    const id = this.#reads.get(part);
    if (id) project_commands.relay_project_git_cancel(id).catch(() => undefined);
    this.#reads.delete(part);
  }

  async #read(part: Part, commit: string | null, path: string | null): Promise<void> {
    // A file and a commit share the page's reading area: one replaces the other.
    for (const other of part === "overview" ? ["overview"] : ["file", "commit"]) this.#cancel(other as Part);
    const id = crypto.randomUUID();
    this.#reads.set(part, id);
    this.reading = part;
    this.failure = "";
    const read: GitRead = { owner: this.owner, dtag: this.dtag, commit, path };
    try {
      const outcome = read_outcome(await project_commands.relay_project_git(this.community.origin, id, read));
      if (this.#reads.get(part) !== id) return;
      if ("answer" in outcome) {
        if (part === "overview") this.overview = outcome.answer;
        else this.shown = outcome.answer;
      } else if ("failure" in outcome) {
        this.failure = outcome.failure;
      }
    } catch (reason) {
      if (this.#reads.get(part) === id) this.failure = failure_text(reason);
    } finally {
      if (this.#reads.get(part) === id) {
        this.#reads.delete(part);
        this.reading = null;
      }
    }
  }

  async add_task(subject: string, body: string): Promise<boolean> {
    const problem = task_problem(subject, body);
    this.task_failure = problem ?? "";
    if (problem) return false;
    return this.#publish(task_template(this.coordinate, subject, body));
  }

  async comment(task: Task, text: string): Promise<boolean> {
    const problem = comment_problem(text);
    this.task_failure = problem ?? "";
    if (problem) return false;
    return this.#publish(comment_template(this.coordinate, task, text));
  }

  set_status(task: Task, status: TaskStatus): Promise<boolean> {
    return this.#publish(status_template(this.coordinate, task, status));
  }

  // Whether the person may change a task's status: the relay's readers count only its author's
  // and the owner's.
  may_set_status(task: Task): boolean {
    return task.author === this.community.me || this.owner === this.community.me;
  }

  async #publish(template: Parameters<typeof publish>[1]): Promise<boolean> {
    this.task_failure = "";
    try {
      await publish(this.community.origin, template);
      return true;
    } catch (reason) {
      this.task_failure = failure_text(reason);
      return false;
    }
  }
}
