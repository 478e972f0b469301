// What a project read answers: the head, the last commits, the files, the read-me, and when asked
// one file and one commit's diff; and the shapes the page draws them in.
import type { RelayAnswer } from "../commands/commands";
import { generic_failure_text } from "../commands/bridge";

export interface CommitSummary {
  hash: string;
  author: string;
  date: number;
  subject: string;
}

export interface FileEntry {
  path: string;
  hash: string;
  size: number;
}

export interface FileContent {
  path: string;
  content: string | null;
  size: number;
}

export interface RepositoryAnswer {
  head: string | null;
  commits: CommitSummary[];
  files: FileEntry[];
  readme: string | null;
  file: FileContent | null;
  diff: string | null;
}

// A read the person stopped (status 499) is no failure to show.
export type ReadOutcome = { answer: RepositoryAnswer } | { failure: string } | { cancelled: true };

export function read_outcome(answer: RelayAnswer): ReadOutcome {
  if (answer.status === 499) return { cancelled: true };
  let body: unknown;
  try {
    body = JSON.parse(answer.body);
  } catch {
    return { failure: generic_failure_text };
  }
  if (answer.status === 200 && body && typeof body === "object" && "files" in body) {
    return { answer: body as RepositoryAnswer };
  }
  const error = body && typeof body === "object" ? (body as { error?: unknown }).error : undefined;
  return { failure: typeof error === "string" && error ? error : generic_failure_text };
}

export interface TreeFolder {
  name: string;
  path: string;
  folders: TreeFolder[];
  files: FileEntry[];
}

// The flat listing as folders and files, folders first, each group by name.
export function file_tree(files: FileEntry[]): TreeFolder {
  const root: TreeFolder = { name: "", path: "", folders: [], files: [] };
  for (const file of files) {
    const parts = file.path.split("/");
    let folder = root;
    for (const part of parts.slice(0, -1)) {
      const path = folder.path ? `${folder.path}/${part}` : part;
      let next = folder.folders.find((entry) => entry.name === part);
      if (!next) {
        next = { name: part, path, folders: [], files: [] };
        folder.folders.push(next);
      }
      folder = next;
    }
    folder.files.push(file);
  }
  const order = (folder: TreeFolder): void => {
    folder.folders.sort((a, b) => a.name.localeCompare(b.name));
    folder.files.sort((a, b) => a.path.localeCompare(b.path));
    folder.folders.forEach(order);
  };
  order(root);
  return root;
}

export function base_name(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

export function short_hash(hash: string): string {
  return hash.slice(0, 7);
}

export function size_text(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

// The highlighter's language for a file, by its name; none draws it as plain text.
const languages: Record<string, string> = {
  c: "c", h: "c", cc: "cpp", cpp: "cpp", cxx: "cpp", hpp: "cpp", hh: "cpp",
  js: "javascript", mjs: "javascript", cjs: "javascript", jsx: "javascript",
  ts: "typescript", tsx: "typescript", svelte: "xml", html: "xml", xml: "xml", svg: "xml",
  css: "css", json: "json", md: "markdown", py: "python", rs: "rust", go: "go",
  java: "java", kt: "kotlin", rb: "ruby", php: "php", sh: "bash", bash: "bash",
  yml: "yaml", yaml: "yaml", toml: "ini", ini: "ini", sql: "sql", swift: "swift",
  cs: "csharp", diff: "diff", patch: "diff", cmake: "cmake", txt: "plaintext",
};
const named: Record<string, string> = { makefile: "makefile", dockerfile: "dockerfile", "cmakelists.txt": "cmake" };

export function language_of(path: string): string | undefined {
  const name = base_name(path).toLowerCase();
  if (named[name]) return named[name];
  const dot = name.lastIndexOf(".");
  return dot > 0 ? languages[name.slice(dot + 1)] : undefined;
}

export type DiffLineKind = "meta" | "hunk" | "added" | "removed" | "context";

// The lines of a commit as git shows it, each with what it is: the commit's head and file
// headers, hunk marks, and added, removed or unchanged lines.
export function diff_lines(text: string): { kind: DiffLineKind; text: string }[] {
  let in_hunk = false;
  return text.replace(/\n$/, "").split("\n").map((line) => {
    if (line.startsWith("diff --git ") || line.startsWith("commit ")) in_hunk = false;
    if (line.startsWith("@@")) {
      in_hunk = true;
      return { kind: "hunk", text: line };
    }
    if (in_hunk && line.startsWith("+")) return { kind: "added", text: line };
    if (in_hunk && line.startsWith("-")) return { kind: "removed", text: line };
    return { kind: in_hunk ? "context" : "meta", text: line };
  });
}
