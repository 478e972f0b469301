// The page's own connection to a community relay: NIP-01 subscriptions over wss, with the
// relay's NIP-42 challenge answered by an event the core signs.
import { Relay } from "nostr-tools/relay";
import type { Filter } from "nostr-tools/filter";
import type { EventTemplate, VerifiedEvent } from "nostr-tools/core";
import { commands } from "../commands/commands";
import type { Event } from "../shared/nostr";

export interface Subscriber {
  onevent(event: Event): void;
  oneose?(): void;
}

const auth_retry_delays = [250, 1000, 4000];
// A relay that cannot be reached is tried again, less and less often.
const connect_retry_delays = [2000, 5000, 15000, 30000];

export class RelayLink {
  readonly origin: string;
  #relay: Relay;
  #connecting: Promise<void> | undefined;

  constructor(origin: string, websocket: string) {
    this.origin = origin;
    this.#relay = new Relay(websocket, { enableReconnect: true, enablePing: true });
    this.#relay.onauth = this.#sign;
  }

  #sign = async (template: EventTemplate): Promise<VerifiedEvent> =>
    (await commands.relay_sign(this.origin, template)) as VerifiedEvent;

  #connect(): Promise<void> {
    if (this.#relay.connected) return Promise.resolve();
    this.#connecting ??= this.#relay.connect().finally(() => (this.#connecting = undefined));
    return this.#connecting;
  }

  // Subscribes until the returned function is called. A subscription the relay closes because it
  // waits for authentication is opened again once the core's answer to the challenge is out.
  subscribe(filters: Filter[], subscriber: Subscriber): () => void {
    let closed = false;
    let attempt = 0;
    let failed_connections = 0;
    let current: { close(): void } | undefined;
    const open = async (): Promise<void> => {
      try {
        await this.#connect();
      } catch (failure) {
        console.warn(`Could not reach ${this.origin}:`, failure);
        const delay = connect_retry_delays[Math.min(failed_connections++, connect_retry_delays.length - 1)];
        if (!closed) setTimeout(open, delay);
        return;
      }
      if (closed) return;
      current = this.#relay.subscribe(filters, {
        onevent: (event) => subscriber.onevent(event),
        oneose: () => subscriber.oneose?.(),
        onclose: (reason) => {
          if (closed || !reason.startsWith("auth-required") || attempt >= auth_retry_delays.length) return;
          const delay = auth_retry_delays[attempt++];
          // Once the answer to the challenge is taken; before the challenge has come, a while later.
          this.#relay.auth(this.#sign).then(open, () => setTimeout(open, delay));
        },
      });
    };
    void open();
    return () => {
      closed = true;
      current?.close();
    };
  }

  close(): void {
    this.#relay.close();
  }
}
