// When a channel's history has been paged back to its first event. Pages go back from the oldest
// second held (inclusive: events of that second may have been cut off by a page's limit). The
// beginning is reached only on the relay's word: a page that ended with the relay's end of stored
// events, brought nothing older than what was held when it was asked, was not cut off by a limit,
// and left no other page on its way. A page that brought nothing new proves nothing while another
// is still coming in, and a wait that ran out or a lost connection proves nothing at all.

export interface Page {
  // The oldest second held when the page was asked.
  readonly from: number;
  received: number;
  older: number;
}

export class HistoryPages {
  readonly #limit: number;
  #oldest = Infinity;
  // The most events one page brought: a relay that keeps pages shorter than asked shows its own
  // limit so.
  #longest = 0;
  #open = new Set<Page>();
  // A full page all of one second: the next goes on from the second before, or it would bring the
  // same page again.
  #past_second = false;
  reached = false;

  constructor(limit: number) {
    this.#limit = limit;
  }

  get open(): number {
    return this.#open.size;
  }

  // The `until` of the next older page; undefined before any page brought an event.
  next_until(): number | undefined {
    if (!Number.isFinite(this.#oldest)) return undefined;
    return this.#past_second ? this.#oldest - 1 : this.#oldest;
  }

  ask(): Page {
    const page: Page = { from: this.#oldest, received: 0, older: 0 };
    this.#open.add(page);
    return page;
  }

  // An event of the page, whether or not it was new.
  saw(page: Page, created_at: number): void {
    page.received += 1;
    if (created_at < page.from) page.older += 1;
    this.#oldest = Math.min(this.#oldest, created_at);
  }

  // The page is over: `told` when the relay said its stored events ended, false when it failed,
  // was waited for in vain or was cut by a lost connection. True once the beginning is reached.
  end(page: Page, told: boolean): boolean {
    if (!this.#open.delete(page) || !told) return this.reached;
    const full = page.received > 0 && page.received >= Math.min(this.#limit, this.#longest || this.#limit);
    this.#longest = Math.max(this.#longest, page.received);
    if (page.older > 0) this.#past_second = false;
    else if (full) this.#past_second = true;
    else if (this.#open.size === 0) this.reached = true;
    return this.reached;
  }
}
