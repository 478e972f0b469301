// The project reads of the core, with their argument record and answer.
import { call } from "../commands/bridge";
import type { RelayAnswer } from "../commands/commands";

// What one read asks for: the repository, and optionally one commit's diff and one file.
export interface GitRead {
  owner: string;
  dtag: string;
  commit: string | null;
  path: string | null;
}

export const project_commands = {
  relay_project_git: (community: string, id: string, read: GitRead) =>
    call<RelayAnswer>("relay_project_git", { community, id, read }),
  relay_project_git_cancel: (id: string) => call<null>("relay_project_git_cancel", { id }),
};
