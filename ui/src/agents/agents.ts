// The agents hosted on this device as the page shows them: the core lists one record per agent
// and community; the page groups them by agent and names each membership's state.
import type { AppAgentView } from "./agent_commands";

export interface HostedAgent {
  pubkey: string;
  name: string;
  type: string;
  owner: string;
  memberships: AppAgentView[];
}

export type MembershipState = "member" | "joining" | "being removed" | "removed";

export function membership_state(membership: AppAgentView): MembershipState {
  if (membership.deleted) return "removed";
  if (membership.joining) return "joining";
  if (membership.deleting) return "being removed";
  return "member";
}

// A membership the agent can act in: neither removed nor still joining.
export function is_live(membership: AppAgentView): boolean {
  return !membership.deleted && !membership.joining;
}

// One entry per agent, in the order the agents first appear; its name and type are those of a
// membership that is still there, since a removed record keeps what it had then.
export function hosted_agents(views: AppAgentView[]): HostedAgent[] {
  const agents = new Map<string, HostedAgent>();
  for (const view of views) {
    let agent = agents.get(view.pubkey);
    if (!agent) {
      agent = { pubkey: view.pubkey, name: view.name, type: view.type, owner: view.owner, memberships: [] };
      agents.set(view.pubkey, agent);
    }
    if (!view.deleted && agent.memberships.every((kept) => kept.deleted)) {
      agent.name = view.name;
      agent.type = view.type;
      agent.owner = view.owner;
    }
    agent.memberships.push(view);
  }
  return [...agents.values()];
}

export function live_memberships(agent: HostedAgent): AppAgentView[] {
  return agent.memberships.filter(is_live);
}

// The host (and port) of a community origin in any of the forms the page meets: the core keeps
// memberships as "wss://host", the account lists "wss://host" or a bare host, and the page names
// communities to the core as "https://host/".
export function community_host(address: string): string {
  const text = address.trim();
  try {
    return new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(text) ? text : `https://${text}`).host;
  } catch {
    return text;
  }
}

// The origin under which the relay commands take a community.
export function community_origin(relay: string): string {
  return `https://${community_host(relay)}/`;
}

// A community's name as the person knows it, from their own communities; its host otherwise.
export function community_name(relay: string, communities: readonly { origin: string; name: string }[]): string {
  const host = community_host(relay);
  return communities.find((known) => community_host(known.origin) === host)?.name || host;
}

export function same_community(a: string, b: string): boolean {
  return community_host(a) === community_host(b);
}

// The short form of a key that a person can compare at a glance.
export function short_key(pubkey: string): string {
  return pubkey.length > 16 ? `${pubkey.slice(0, 8)}…${pubkey.slice(-8)}` : pubkey;
}
