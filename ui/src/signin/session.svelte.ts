// Who is signed in on this device, as the core tells it: `identity_restore` decides whether the
// sign-in forms or the signed-in window show, and the account's view lists the communities.
import { commands, type SignedIn } from "../commands/commands";
import { failure_text } from "../commands/bridge";

export type Phase = "checking" | "signed-out" | "signed-in" | "failed";

class Session {
  phase = $state<Phase>("checking");
  public_key = $state<string | null>(null);
  signed = $state<SignedIn | null>(null);
  failure = $state("");

  async restore(): Promise<void> {
    try {
      const key = await commands.identity_restore();
      if (key === null) {
        this.phase = "signed-out";
        return;
      }
      this.public_key = key;
      this.signed = await commands.account_me().catch(() => null);
      // A key of one's own without an account is signed in; with an account service whose session
      // has ended, the person signs in to it again to see their communities.
      const service = await commands.account_status().catch(() => null);
      this.phase = this.signed === null && service !== null ? "signed-out" : "signed-in";
    } catch (failure) {
      this.failure = failure_text(failure);
      this.phase = "failed";
    }
  }

  entered(signed: SignedIn): void {
    this.signed = signed;
    this.public_key = signed.account.nostr_pubkey;
    this.phase = "signed-in";
  }

  async sign_out(wipe: boolean): Promise<void> {
    await commands.account_logout().catch(() => null);
    await commands.sign_out(wipe);
    this.signed = null;
    this.public_key = null;
    this.phase = "signed-out";
  }
}

export const session = new Session();
