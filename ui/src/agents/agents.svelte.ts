// The agents hosted on this device, as `app_agent_list` gives them, and whether this copy of Zuvo
// hosts each one now: another copy on this device may hold it, and a claim says which.
import { failure_text } from "../commands/bridge";
import { agent_commands as commands, type AppAgentView } from "./agent_commands";
import { hosted_agents, is_live } from "./agents";

class Agents {
  views = $state<AppAgentView[]>([]);
  phase = $state<"loading" | "ready" | "failed">("loading");
  failure = $state("");
  // true: hosted by this copy; false: by another copy; missing: not asked yet.
  hosting = $state<Record<string, boolean>>({});
  hosting_failure = $state<Record<string, string>>({});
  readonly list = $derived(hosted_agents(this.views));
  // The list once it was read, else null.
  readonly read_list = $derived(this.phase === "ready" ? this.list : null);

  async load(): Promise<void> {
    if (!(await this.read())) return;
    const live = new Set(this.views.filter(is_live).map((view) => view.pubkey));
    await Promise.all([...live].filter((pubkey) => this.hosting[pubkey] === undefined).map((pubkey) => this.claim(pubkey)));
  }

  // The listing alone, without asking which copy hosts each agent; whether it was read.
  async read(): Promise<boolean> {
    try {
      this.views = await commands.app_agent_list();
      this.failure = "";
      this.phase = "ready";
      return true;
    } catch (failure) {
      this.failure = failure_text(failure);
      this.phase = "failed";
      return false;
    }
  }

  find(pubkey: string) {
    return this.list.find((agent) => agent.pubkey === pubkey);
  }

  async claim(pubkey: string): Promise<void> {
    try {
      const hosted = await commands.app_agent_claim(pubkey);
      this.hosting = { ...this.hosting, [pubkey]: hosted };
      const { [pubkey]: _, ...rest } = this.hosting_failure;
      this.hosting_failure = rest;
    } catch (failure) {
      this.hosting_failure = { ...this.hosting_failure, [pubkey]: failure_text(failure) };
    }
  }

  async release(pubkey: string): Promise<void> {
    await commands.app_agent_release(pubkey);
    this.hosting = { ...this.hosting, [pubkey]: false };
  }
}

export const agents = new Agents();
