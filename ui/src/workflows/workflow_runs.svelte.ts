// A workflow's runs, newest first, one page of the relay's at a time.
import { failure_text } from "../commands/bridge";
import { workflow_commands } from "./workflow_commands";
import { next_cursor, read_runs_page, type WorkflowCursor, type WorkflowRun } from "./workflow_runs";

export class WorkflowRuns {
  runs = $state<WorkflowRun[]>([]);
  cursor = $state<WorkflowCursor | null>(null);
  loading = $state(false);
  failure = $state("");
  pages = $state(0);
  // The workflow whose runs are shown.
  workflow = $state("");

  constructor(private readonly community: string) {}

  async open(workflow: string): Promise<void> {
    this.workflow = workflow.trim();
    this.runs = [];
    this.cursor = null;
    this.pages = 0;
    await this.#page(null);
  }

  async more(): Promise<void> {
    if (this.cursor && !this.loading) await this.#page(this.cursor);
  }

  async #page(cursor: WorkflowCursor | null): Promise<void> {
    const workflow = this.workflow;
    this.loading = true;
    this.failure = "";
    try {
      const page = read_runs_page(await workflow_commands.relay_workflow_runs(this.community, workflow, cursor));
      if (workflow !== this.workflow) return;
      if ("failure" in page) {
        this.failure = page.failure;
        return;
      }
      const known = new Set(this.runs.map((run) => run.id));
      this.runs = [...this.runs, ...page.runs.filter((run) => !known.has(run.id))];
      this.cursor = next_cursor(page.runs);
      this.pages += 1;
    } catch (reason) {
      if (workflow === this.workflow) this.failure = failure_text(reason);
    } finally {
      this.loading = false;
    }
  }
}
