// Taking an agent out of a community, or off this device. The removal is first marked (leave one
// community, or delete the whole agent), then held by this copy of Zuvo, carried out, its hold
// given back and its finished record forgotten. A hold lasts only until the page loads again, so
// one that fails half-way is finished later from its mark.
import type { AgentCommands } from "./agent_commands";
import type { HostedAgent } from "./agents";

export type RemovalCommands = Pick<
  AgentCommands,
  | "app_agent_begin_leave"
  | "app_agent_begin_delete"
  | "app_agent_hold_removal"
  | "app_agent_delete"
  | "app_agent_release_removal"
  | "app_agent_forget"
>;

// Carries out a removal that is already marked. The hold is given back whether the deletion
// went through or not, so that another copy of Zuvo may finish it.
export async function finish_removal(commands: RemovalCommands, pubkey: string, relay: string): Promise<void> {
  await commands.app_agent_hold_removal(pubkey, relay);
  try {
    await commands.app_agent_delete(pubkey, relay);
  } finally {
    await commands.app_agent_release_removal(pubkey, relay).catch(() => null);
  }
  await commands.app_agent_forget(pubkey, relay);
}

export async function leave_community(commands: RemovalCommands, pubkey: string, relay: string): Promise<void> {
  await commands.app_agent_begin_leave(pubkey, relay);
  await finish_removal(commands, pubkey, relay);
}

// Every membership goes, one after another; a failure stops there, and the memberships left keep
// their mark so that the deletion can be finished.
export async function delete_agent(commands: RemovalCommands, agent: HostedAgent): Promise<void> {
  await commands.app_agent_begin_delete(agent.pubkey);
  for (const membership of agent.memberships) {
    if (membership.deleted) await commands.app_agent_forget(agent.pubkey, membership.relay);
    else await finish_removal(commands, agent.pubkey, membership.relay);
  }
}
