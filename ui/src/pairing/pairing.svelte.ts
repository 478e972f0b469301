// One pairing of a phone as the dialog follows it: started for the signed-in key and a
// community, then its status asked for again and again (the core sends no events), the
// person's comparison, and a cancel at any step.
import { commands, type PairingStatus } from "../commands/commands";
import { failure_text } from "../commands/bridge";
import { pairing_is_over } from "./pairing_texts";

export const pairing_poll_ms = 500;

export class PhonePairing {
  status = $state<PairingStatus | null>(null);
  failure = $state("");
  busy = $state(false);
  #id = "";
  // Each round of asking has its number; a stop ends the round under way.
  #round = 0;
  #timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly poll_ms = pairing_poll_ms) {}

  async start(community: string): Promise<void> {
    this.stop();
    this.failure = "";
    this.status = { phase: "connecting" };
    const id = crypto.randomUUID();
    this.#id = id;
    try {
      const viewer = await commands.pairing_account();
      await commands.pairing_start(id, viewer, community);
    } catch (reason) {
      if (this.#id === id) {
        this.status = null;
        this.failure = failure_text(reason);
      }
      return;
    }
    if (this.#id === id) await this.#follow();
  }

  confirm(): Promise<void> {
    return this.#answer(() => commands.pairing_confirm(this.#id));
  }

  deny(): Promise<void> {
    return this.#answer(() => commands.pairing_deny(this.#id));
  }

  // Cancels the pairing in any phase; the core's answer is what the dialog shows next.
  async cancel(): Promise<void> {
    const id = this.#id;
    if (!id) return;
    this.stop();
    this.busy = true;
    try {
      const kept = await commands.pairing_cancel(id);
      if (this.#id === id) this.status = kept;
    } catch (reason) {
      this.failure = failure_text(reason);
    } finally {
      this.busy = false;
    }
  }

  // Stops asking; the pairing itself goes on until it is cancelled.
  stop(): void {
    this.#round += 1;
    clearTimeout(this.#timer);
    this.#timer = undefined;
  }

  // A new round of asking, at once and then every `poll_ms` until the pairing is over.
  #follow(): Promise<void> {
    this.stop();
    return this.#ask(this.#round);
  }

  async #ask(round: number): Promise<void> {
    try {
      const status = await commands.pairing_status(this.#id);
      if (round !== this.#round) return;
      this.status = status;
      if (pairing_is_over(status)) return;
    } catch (reason) {
      if (round !== this.#round) return;
      this.failure = failure_text(reason);
    }
    this.#timer = setTimeout(() => void this.#ask(round), this.poll_ms);
  }

  async #answer(send: () => Promise<null>): Promise<void> {
    this.busy = true;
    this.failure = "";
    try {
      await send();
      await this.#follow();
    } catch (reason) {
      this.failure = failure_text(reason);
    } finally {
      this.busy = false;
    }
  }
}
