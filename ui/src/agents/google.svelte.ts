// An agent's Google account: whether sign-in is set up and which account the agent has, and the
// sign-in in the person's browser that the page waits for.
import { failure_text } from "../commands/bridge";
import { agent_commands as commands, type GoogleStatus } from "./agent_commands";

export class GoogleConnection {
  status = $state<GoogleStatus | null>(null);
  failure = $state("");
  // The sign-in address while the page waits for it, for a person whose browser did not open.
  link = $state("");
  waiting = $state(false);

  constructor(readonly pubkey: string) {}

  async load(): Promise<void> {
    try {
      this.status = await commands.google_status(this.pubkey);
      this.failure = "";
    } catch (failure) {
      this.failure = failure_text(failure);
    }
  }

  async connect(owner: string, name: string): Promise<void> {
    this.failure = "";
    try {
      this.link = await commands.google_connect(this.pubkey, owner, name);
    } catch (failure) {
      this.failure = failure_text(failure);
      return;
    }
    this.waiting = true;
    void commands.open_url(this.link).catch(() => null);
    try {
      const account = await commands.google_connect_wait(this.pubkey);
      this.status = { configured: this.status?.configured ?? true, account };
    } catch (failure) {
      this.failure = failure_text(failure);
    } finally {
      this.waiting = false;
      this.link = "";
    }
  }

  // The waiting sign-in then ends with the core's "The sign-in was cancelled.".
  async cancel(): Promise<void> {
    await commands.google_connect_cancel(this.pubkey).catch((failure) => (this.failure = failure_text(failure)));
  }

  async disconnect(): Promise<void> {
    try {
      await commands.google_disconnect(this.pubkey);
      await this.load();
    } catch (failure) {
      this.failure = failure_text(failure);
    }
  }
}
