// One page of a workflow's runs as the relay answers it, and where the next page starts.
import type { RelayAnswer } from "../commands/commands";

// The core asks for this many runs a page; a shorter page is the last.
export const workflow_page_size = 20;

export interface WorkflowCursor {
  before: string;
  beforeId: string;
}

export interface WorkflowRun {
  id: string;
  name: string;
  status: string;
  conclusion: string;
  commit: string;
  created_at: string;
}

function text_of(value: unknown): string {
  return typeof value === "string" ? value : "";
}

export type RunsPage = { runs: WorkflowRun[] } | { failure: string };

// The runs of an answer: a JSON array of runs, or an object holding them under `runs` or
// `items`. A run needs an id and a time; what else it carries is shown when present.
export function read_runs_page(answer: RelayAnswer): RunsPage {
  let body: unknown;
  try {
    body = JSON.parse(answer.body);
  } catch {
    body = undefined;
  }
  if (answer.status < 200 || answer.status > 299) {
    const said = body && typeof body === "object" ? (body as { error?: unknown; message?: unknown }) : {};
    const reason = text_of(said.message) || text_of(said.error);
    return { failure: `The relay answered ${answer.status}${reason ? `: ${reason}` : ""}` };
  }
  const list = Array.isArray(body)
    ? body
    : body && typeof body === "object"
      ? ((body as { runs?: unknown; items?: unknown }).runs ?? (body as { items?: unknown }).items)
      : undefined;
  if (!Array.isArray(list)) return { failure: "The relay's answer holds no list of runs" };
  const runs: WorkflowRun[] = [];
  for (const entry of list) {
    if (!entry || typeof entry !== "object") continue;
    const run = entry as Record<string, unknown>;
    const id = text_of(run.id);
    const created_at = text_of(run.createdAt) || text_of(run.created_at);
    if (!id || !created_at) continue;
    runs.push({
      id,
      name: text_of(run.name) || text_of(run.workflow) || "run",
      status: text_of(run.status),
      conclusion: text_of(run.conclusion),
      commit: text_of(run.headSha) || text_of(run.head_sha) || text_of(run.commit),
      created_at,
    });
  }
  return { runs };
}

// The cursor after the last run shown, or nothing when the page was the last.
export function next_cursor(page: WorkflowRun[]): WorkflowCursor | null {
  if (page.length < workflow_page_size) return null;
  const last = page[page.length - 1];
  return { before: last.created_at, beforeId: last.id };
}

export function run_outcome(run: WorkflowRun): string {
  return run.conclusion || run.status || "unknown";
}
