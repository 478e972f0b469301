// One page of a workflow's runs through the core, which signs the read for the relay.
import { call } from "../commands/bridge";
import type { RelayAnswer } from "../commands/commands";
import type { WorkflowCursor } from "./workflow_runs";

export const workflow_commands = {
  relay_workflow_runs: (community: string, id: string, cursor: WorkflowCursor | null) =>
    call<RelayAnswer>("relay_workflow_runs", cursor ? { community, id, cursor } : { community, id }),
};
