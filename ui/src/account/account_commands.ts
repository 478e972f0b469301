// The account's commands for invitations, new communities and the enterprise login gate, with
// their arguments and answers as the core writes them (the account service's snake_case keys).
import { call } from "../commands/bridge";
import type { SignedIn } from "../commands/commands";

export interface Invitation {
  id?: string;
  email: string;
  community: string;
  role: string;
  status?: string;
  account_exists?: boolean;
  expires_at: string;
}

export interface SlugCheck {
  available: boolean;
  reason: string | null;
  host: string | null;
}

export interface CreatedCommunity {
  name: string;
  host: string;
  relay_url: string;
}

export interface EnterpriseLoginGate {
  status: string;
}

export const account_commands = {
  account_invitation: (token: string) => call<Invitation>("account_invitation", { token }),
  account_accept: (token: string, password: string, displayName: string) =>
    call<SignedIn>("account_accept", { token, password, displayName }),
  account_invitations: (community: string) => call<Invitation[]>("account_invitations", { community }),
  account_invite: (email: string, role: string, community: string) =>
    call<string>("account_invite", { email, role, community }),
  account_revoke_invitation: (id: string) => call<null>("account_revoke_invitation", { id }),
  account_slug_available: (slug: string) => call<SlugCheck>("account_slug_available", { slug }),
  account_create_community: (name: string, slug: string) =>
    call<CreatedCommunity>("account_create_community", { name, slug }),
  enterprise_login_gate: (relayUrl: string) => call<EnterpriseLoginGate>("enterprise_login_gate", { relayUrl }),
};
