// Who is signed in on this device, as the core tells it: `identity_restore` decides whether the
// sign-in forms or the signed-in window show, and the account's view lists the communities.
import { commands, type SignedIn } from "../commands/commands";
import { failure_text } from "../commands/bridge";
import { keep_aside, page_store, put_back, read_json, write_json } from "../shared/page_storage";
import { forget_offline_copy, personal_keys } from "../shared/offline_copy";
import { short_key } from "../messages/profiles.svelte";

// The account as last seen, so that a start without the account service opens the window with
// the person's communities all the same.
const account_key = "zuvo.account";

interface SavedAccount {
  key: string;
  signed: SignedIn;
}

function saved_account(key: string): SignedIn | null {
  const saved = read_json<SavedAccount | null>(page_store(), account_key, null);
  return saved?.key === key ? saved.signed : null;
}

export type Phase = "checking" | "signed-out" | "signed-in" | "failed";

class Session {
  phase = $state<Phase>("checking");
  public_key = $state<string | null>(null);
  signed = $state<SignedIn | null>(null);
  failure = $state("");
  // Why the account service could not be asked at the start (the window opened from its copy).
  unreachable = $state("");

  async restore(): Promise<void> {
    try {
      const key = await commands.identity_restore();
      if (key === null) {
        this.phase = "signed-out";
        return;
      }
      this.public_key = key;
      let ended = false;
      try {
        this.signed = await commands.account_me();
        ended = this.signed === null;
        this.#keep(key);
      } catch (failure) {
        // Not reached is not signed out: the key is there, and the communities as last seen.
        this.unreachable = failure_text(failure);
        this.signed = saved_account(key);
      }
      // A key of one's own without an account is signed in; with an account service whose session
      // has ended, the person signs in to it again to see their communities.
      const service = await commands.account_status().catch(() => null);
      this.phase = ended && service !== null ? "signed-out" : "signed-in";
    } catch (failure) {
      this.failure = failure_text(failure);
      this.phase = "failed";
    }
  }

  entered(signed: SignedIn): void {
    this.signed = signed;
    this.public_key = signed.account.nostr_pubkey;
    this.unreachable = "";
    this.#keep(signed.account.nostr_pubkey);
    this.phase = "signed-in";
  }

  // Whose key this device holds, as the person knows them: the account as last seen here, or the
  // start of the key.
  holder(): string | null {
    if (!this.public_key) return null;
    const account = saved_account(this.public_key)?.account;
    return account ? `${account.display_name} (${account.email})` : `the key ${short_key(this.public_key)}`;
  }

  #keep(key: string): void {
    if (this.signed) write_json(page_store(), account_key, { key, signed: this.signed } satisfies SavedAccount);
    else page_store().removeItem(account_key);
  }

  // Signing out takes the page's copies with it: the account, the channels and messages shown.
  async sign_out(wipe: boolean): Promise<void> {
    await commands.account_logout().catch(() => null);
    // The application starts again once signed out, so the copies go first, and come back when
    // the sign-out is refused.
    const store = page_store();
    const kept = keep_aside(store, [account_key, ...personal_keys]);
    store.removeItem(account_key);
    forget_offline_copy(store);
    try {
      await commands.sign_out(wipe);
    } catch (failure) {
      put_back(store, kept);
      throw failure;
    }
    this.signed = null;
    this.public_key = null;
    this.phase = "signed-out";
  }
}

export const session = new Session();
