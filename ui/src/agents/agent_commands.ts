// The commands of the agents hosted on this device, with their arguments and answers as the core
// writes them: the agents themselves, moving them between devices, what they remember and report,
// the archive of their reports on this device, and their Google accounts.
import { call } from "../commands/bridge";
import type { SignedEvent } from "../commands/commands";

// One membership of one agent in one community.
export interface AppAgentView {
  pubkey: string;
  relay: string;
  owner: string;
  type: string;
  name: string;
  picture?: string;
  deleted: boolean;
  deleting?: boolean;
  home?: string;
  joining?: boolean;
}

export type PortSource = "harness" | "installed" | "development";

export interface PortableAgent {
  source: PortSource;
  pubkey: string;
  name: string;
  picture?: string;
  about?: string;
  relay: string;
}

export interface PortableTeam {
  id: string;
  name: string;
  instructions: string;
  members: { pubkey: string; name: string; source: PortSource }[];
}

export interface PortableAgents {
  agents: PortableAgent[];
  teams: PortableTeam[];
  warnings: string[];
}

export interface PortedAgent {
  agent: AppAgentView;
  carry: { instructions?: string; workspace?: string };
  notes?: string[];
}

export interface MemoryEntry {
  body: string;
  createdAt: number;
  eventId: string;
  slug: string;
}

export interface MemoryRead {
  entries: MemoryEntry[];
  partial: boolean;
}

export interface ObserverFrame {
  agent: string;
  createdAt: number;
  id: string;
  plaintext: string;
  // Set on frames read back from the archive: when this device kept them, in milliseconds.
  receivedAt?: number;
}

export interface ArchiveSettings {
  bytes: number;
  location: string;
  metrics: boolean;
  observer: boolean;
  observerDays: number;
  path: string;
  revision: number;
}

export interface ArchivePage {
  agents: string[];
  before: number | null;
  records: ObserverFrame[];
  revision: number;
  skipped: number;
}

export type ArchiveRequest =
  | { action: "settings" }
  | { action: "configure"; observer: boolean; metrics: boolean; observerDays: number; revision: number }
  | { action: "read"; kind: number; agent?: string | null; before?: number | null }
  | { action: "clear"; kind?: number | null }
  | { action: "ingest"; event: SignedEvent; revision: number };

export interface GoogleAccount {
  email: string;
  owner: string;
  connectedAt: number;
  broken: boolean;
}

export interface GoogleStatus {
  configured: boolean;
  account: GoogleAccount | null;
}

export const agent_commands = {
  app_agent_list: () => call<AppAgentView[]>("app_agent_list"),
  app_agent_create: (destination: string, owner: string, agentType: string, name: string) =>
    call<AppAgentView>("app_agent_create", { destination, owner, agentType, name }),
  app_agent_join: (pubkey: string, from: string, destination: string, picture: string | null) =>
    call<AppAgentView>("app_agent_join", { pubkey, from, destination, picture }),
  app_agent_rename: (pubkey: string, name: string) => call<null>("app_agent_rename", { pubkey, name }),
  app_agent_set_type: (pubkey: string, agentType: string) => call<null>("app_agent_set_type", { pubkey, agentType }),
  app_agent_set_picture: (pubkey: string, relay: string, picture: string | null) =>
    call<null>("app_agent_set_picture", { pubkey, relay, picture }),
  app_agent_publish_profile: (pubkey: string, relay: string) =>
    call<null>("app_agent_publish_profile", { pubkey, relay }),

  app_agent_begin_leave: (pubkey: string, relay: string) => call<null>("app_agent_begin_leave", { pubkey, relay }),
  app_agent_begin_delete: (pubkey: string) => call<null>("app_agent_begin_delete", { pubkey }),
  app_agent_hold_removal: (pubkey: string, relay: string) => call<null>("app_agent_hold_removal", { pubkey, relay }),
  app_agent_delete: (pubkey: string, relay: string) => call<null>("app_agent_delete", { pubkey, relay }),
  app_agent_release_removal: (pubkey: string, relay: string) =>
    call<null>("app_agent_release_removal", { pubkey, relay }),
  app_agent_forget: (pubkey: string, relay: string) => call<null>("app_agent_forget", { pubkey, relay }),

  app_agent_claim: (pubkey: string) => call<boolean>("app_agent_claim", { pubkey }),
  app_agent_release: (pubkey: string) => call<null>("app_agent_release", { pubkey }),
  app_agent_portable: () => call<PortableAgents>("app_agent_portable"),
  app_agent_port: (source: PortSource, pubkey: string, destination: string, owner: string, agentType: string) =>
    call<PortedAgent>("app_agent_port", { source, pubkey, destination, owner, agentType }),
  identity_prepare_remote_agent_authorization: (owner: string, agentPubkey: string) =>
    call<string[]>("identity_prepare_remote_agent_authorization", { owner, agentPubkey }),

  relay_agent_memories_read: (community: string, agent: string, slug: string | null = null) =>
    call<MemoryRead>("relay_agent_memories_read", { community, agent, slug }),
  app_agent_remember: (pubkey: string, relay: string, slug: string, body: string, after: number) =>
    call<SignedEvent>("app_agent_remember", { pubkey, relay, slug, body, after }),
  relay_agent_observer: (community: string, event: SignedEvent) =>
    call<ObserverFrame>("relay_agent_observer", { community, event }),
  relay_archive: <T>(community: string, viewer: string, request: ArchiveRequest) =>
    call<T>("relay_archive", { community, viewer, request }),

  google_status: (pubkey: string) => call<GoogleStatus>("google_status", { pubkey }),
  google_connect: (pubkey: string, owner: string, name: string) =>
    call<string>("google_connect", { pubkey, owner, name }),
  google_connect_wait: (pubkey: string) => call<GoogleAccount>("google_connect_wait", { pubkey }),
  google_connect_cancel: (pubkey: string) => call<null>("google_connect_cancel", { pubkey }),
  google_disconnect: (pubkey: string) => call<null>("google_disconnect", { pubkey }),

  open_url: (url: string) => call<null>("shell:opener-open-url", { url }),
};

export type AgentCommands = typeof agent_commands;
