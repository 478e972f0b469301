// The new community's address, checked with the account service as it is typed: a pause in the
// typing asks once, and an answer to an address since changed is dropped.
import { failure_text } from "../commands/bridge";
import { account_commands, type SlugCheck } from "./account_commands";
import { slug_verdict } from "./invitations";

export const slug_check_pause_ms = 300;

export class SlugChecker {
  checked = $state("");
  verdict = $state("");
  available = $state<boolean | null>(null);
  #asked = "";
  #timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly ask: (slug: string) => Promise<SlugCheck> = account_commands.account_slug_available,
    private readonly pause_ms = slug_check_pause_ms,
  ) {}

  typed(slug: string): void {
    clearTimeout(this.#timer);
    this.#asked = slug;
    this.available = null;
    this.verdict = "";
    this.checked = "";
    if (slug === "") return;
    this.#timer = setTimeout(() => void this.#check(slug), this.pause_ms);
  }

  async #check(slug: string): Promise<void> {
    let verdict: string;
    let available = false;
    try {
      const check = await this.ask(slug);
      verdict = slug_verdict(check);
      available = check.available;
    } catch (failure) {
      verdict = failure_text(failure);
    }
    if (slug !== this.#asked) return;
    this.verdict = verdict;
    this.available = available;
    this.checked = slug;
  }

  stop(): void {
    clearTimeout(this.#timer);
  }
}
