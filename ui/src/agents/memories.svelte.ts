// What one agent remembers in one community: read from the relay for its owner, and a new
// version of an entry written as the agent.
import { failure_text } from "../commands/bridge";
import { agent_commands as commands, type MemoryEntry } from "./agent_commands";
import { community_origin } from "./agents";

export class AgentMemories {
  entries = $state<MemoryEntry[]>([]);
  partial = $state(false);
  read_once = $state(false);
  reading = $state(false);
  failure = $state("");

  constructor(
    readonly pubkey: string,
    readonly relay: string,
  ) {}

  async read(): Promise<void> {
    this.reading = true;
    try {
      const read = await commands.relay_agent_memories_read(community_origin(this.relay), this.pubkey);
      this.entries = read.entries;
      this.partial = read.partial;
      this.failure = "";
    } catch (failure) {
      this.failure = failure_text(failure);
    } finally {
      this.reading = false;
      this.read_once = true;
    }
  }

  // A new version is later than the one the page knows of, so the relay keeps it as the newest.
  async remember(slug: string, body: string): Promise<void> {
    const after = this.entries.find((entry) => entry.slug === slug)?.createdAt ?? 0;
    await commands.app_agent_remember(this.pubkey, this.relay, slug, body, after);
    await this.read();
  }
}
