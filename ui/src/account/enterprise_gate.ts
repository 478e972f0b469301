// Whether a community lets a person in through the usual sign-in, asked before it is added.
import { account_commands } from "./account_commands";

export const enterprise_login_text = "This community requires enterprise login, which this copy of Zuvo does not offer.";

// Nothing when the usual sign-in will do; else the text to show.
export async function enterprise_login_refusal(relay_url: string): Promise<string | null> {
  const gate = await account_commands.enterprise_login_gate(relay_url);
  return gate.status === "notRequired" ? null : enterprise_login_text;
}
