// The page's own connection to a community relay: NIP-01 subscriptions over wss, with the
// relay's NIP-42 challenge answered by an event the core signs.
import { Relay } from "nostr-tools/relay";
import type { Filter } from "nostr-tools/filter";
import type { EventTemplate, VerifiedEvent } from "nostr-tools/core";
import { commands } from "../commands/commands";
import type { Event } from "../shared/nostr";
import { signature_checks_ready, signed_by_author } from "../shared/event_signatures";

export interface Subscriber {
  onevent(event: Event): void;
  // The stored events are over: `told` when the relay said so, false when the wait for its word ran
  // out (the relay's word may still follow). Told again after a reconnection's catching up.
  oneose?(told: boolean): void;
  // The relay ended the subscription for another reason than authentication, or a page lost its
  // connection.
  onfailure?(reason: string): void;
  // A page of stored events, closed at their end. A connection lost before the end fails it: asked
  // again from its newest event, as subscriptions resume, it would end short.
  page?: boolean;
}

// A page of history may take the relay and the page's signature checks a while: the end of the
// stored events is waited for that long after the last event before the wait is given up.
const stored_events_timeout_ms = 20_000;
// The relay client's own wait would end the stored events as the relay's word does: the link waits
// in its place.
const relay_client_wait_ms = 2 ** 31 - 1;
const lost_connection = "The connection to the relay was lost.";

const auth_retry_delays = [250, 1000, 4000];
// A relay that cannot be reached, or that went away, is tried again less and less often.
export const reconnect_delays = [1000, 2000, 5000, 10_000, 20_000, 30_000];
const state_poll_ms = 500;

export function reconnect_delay(attempt: number): number {
  return reconnect_delays[Math.min(attempt, reconnect_delays.length - 1)];
}

// "connecting" until the first connection; "offline" while it has never been made; "reconnecting"
// once a connection that was made went away; "live" while connected.
export type ConnectionState = "connecting" | "offline" | "reconnecting" | "live";

export function next_connection_state(previous: ConnectionState, connected: boolean, failed: boolean): ConnectionState {
  if (connected) return "live";
  if (previous === "live" || previous === "reconnecting") return "reconnecting";
  return failed ? "offline" : previous;
}

export class RelayLink {
  readonly origin: string;
  #relay: Relay;
  #connecting: Promise<void> | undefined;
  #state: ConnectionState = "connecting";
  #failed = false;
  #connected = false;
  // Pages on their way, each failed by a lost connection.
  #pages = new Set<() => void>();
  #watch: ReturnType<typeof setInterval> | undefined;
  // Told each change of the connection's state.
  onstate: (state: ConnectionState) => void = () => undefined;

  constructor(origin: string, websocket: string) {
    this.origin = origin;
    // The relay client takes its check of events among its options without declaring it there.
    const options = { enableReconnect: true, enablePing: true, verifyEvent: signed_by_author };
    this.#relay = new Relay(websocket, options);
    this.#relay.onauth = this.#sign;
    // After a connection is lost, the relay is asked again by these delays, and every open
    // subscription asks again from the last event it had.
    this.#relay.resubscribeBackoff = reconnect_delays;
  }

  #observe(): void {
    const connected = this.#relay.connected;
    if (this.#connected && !connected) for (const lose of [...this.#pages]) lose();
    this.#connected = connected;
    const state = next_connection_state(this.#state, connected, this.#failed);
    if (state === this.#state) return;
    this.#state = state;
    this.onstate(state);
  }

  #sign = async (template: EventTemplate): Promise<VerifiedEvent> =>
    (await commands.relay_sign(this.origin, template)) as VerifiedEvent;

  #connect(): Promise<void> {
    // The socket's ups and downs are not announced by the relay client: they are looked at.
    this.#watch ??= setInterval(() => this.#observe(), state_poll_ms);
    if (this.#relay.connected) return Promise.resolve();
    this.#connecting ??= signature_checks_ready()
      .then(() => this.#relay.connect())
      .then(
        () => {
          this.#failed = false;
        },
        (failure: unknown) => {
          this.#failed = true;
          throw failure;
        },
      )
      .finally(() => {
        this.#connecting = undefined;
        this.#observe();
      });
    return this.#connecting;
  }

  // Subscribes until the returned function is called. A subscription the relay closes because it
  // waits for authentication is opened again once the core's answer to the challenge is out.
  subscribe(filters: Filter[], subscriber: Subscriber): () => void {
    let closed = false;
    let attempt = 0;
    let failed_connections = 0;
    let current: { close(reason?: string): void } | undefined;
    let waiting: ReturnType<typeof setTimeout> | undefined;
    const lose = (): void => current?.close(lost_connection);
    const open = async (): Promise<void> => {
      try {
        await this.#connect();
      } catch (failure) {
        console.warn(`Could not reach ${this.origin}:`, failure);
        const delay = reconnect_delay(failed_connections++);
        if (!closed) setTimeout(open, delay);
        return;
      }
      if (closed) return;
      let ended = false;
      let stored = true;
      // A relay still sending stored events is not given up on.
      const wait = (): void => {
        clearTimeout(waiting);
        waiting = setTimeout(() => {
          stored = false;
          if (!ended && !closed) subscriber.oneose?.(false);
        }, stored_events_timeout_ms);
      };
      wait();
      if (subscriber.page) this.#pages.add(lose);
      current = this.#relay.subscribe(filters, {
        eoseTimeout: relay_client_wait_ms,
        onevent: (event) => {
          if (stored) wait();
          subscriber.onevent(event);
        },
        oneose: () => {
          stored = false;
          clearTimeout(waiting);
          this.#pages.delete(lose);
          if (!ended) subscriber.oneose?.(true);
        },
        onclose: (reason) => {
          ended = true;
          clearTimeout(waiting);
          this.#pages.delete(lose);
          if (closed) return;
          if (!reason.startsWith("auth-required") || attempt >= auth_retry_delays.length) {
            subscriber.onfailure?.(reason);
            return;
          }
          const delay = auth_retry_delays[attempt++];
          // Once the answer to the challenge is taken; before the challenge has come, a while later.
          this.#relay.auth(this.#sign).then(open, () => setTimeout(open, delay));
        },
      });
    };
    void open();
    return () => {
      closed = true;
      clearTimeout(waiting);
      this.#pages.delete(lose);
      current?.close();
    };
  }

  close(): void {
    clearInterval(this.#watch);
    this.#relay.close();
  }
}
