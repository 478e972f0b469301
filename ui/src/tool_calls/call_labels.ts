// How a tool call names who makes it. A plugin's page names the agent by its key and the
// community by its address; the person knows an agent hosted here by its name, and one that is
// not hosted here is said to be so rather than passed off as known.
import { community_host, same_community, short_key, type HostedAgent } from "../agents/agents";

// `agents` is null while the hosted agents are not read yet: the key is all there is to show.
export function agent_label(agents: HostedAgent[] | null, key: string): string {
  if (!key) return "(unnamed)";
  if (!agents) return key;
  const agent = agents.find((hosted) => hosted.pubkey === key);
  return agent ? `${agent.name} (${short_key(key)})` : `${key} (not an agent hosted here)`;
}

// A community of the person's own by its name and host, any other by its host.
export function community_label(known: { origin: string; name: string }[], community: string): string {
  if (!community) return "(none named)";
  const host = community_host(community);
  const own = known.find((entry) => same_community(entry.origin, community));
  return own && own.name !== host ? `${own.name} (${host})` : host;
}
