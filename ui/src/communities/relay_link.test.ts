import { afterEach, expect, it, vi } from "vitest";
import { finalizeEvent, generateSecretKey, verifyEvent } from "nostr-tools/pure";
import { useWebSocketImplementation } from "nostr-tools/relay";
import { use_bridge } from "../commands/bridge";
import type { Event } from "../shared/nostr";
import { RelayLink, reconnect_delays, type ConnectionState } from "./relay_link";

// A relay that, like a members-only community relay, refuses to answer a subscription until the
// connection has answered its NIP-42 challenge.
class ChallengingRelay {
  static sent: unknown[][] = [];
  static events: Event[] = [];
  readyState = 0;
  onopen?: () => void;
  onmessage?: (message: { data: string }) => void;
  onclose?: () => void;
  onerror?: () => void;
  #authenticated = false;

  constructor(readonly url: string) {
    setTimeout(() => {
      this.readyState = 1;
      this.onopen?.();
      this.#reply(["AUTH", "challenge-1"]);
    }, 0);
  }

  #reply(message: unknown[]): void {
    setTimeout(() => this.onmessage?.({ data: JSON.stringify(message) }), 0);
  }

  send(text: string): void {
    const message = JSON.parse(text) as unknown[];
    ChallengingRelay.sent.push(message);
    if (message[0] === "AUTH") {
      const event = message[1] as Event;
      this.#authenticated = verifyEvent(event) && event.tags.some((tag) => tag[0] === "challenge" && tag[1] === "challenge-1");
      this.#reply(["OK", event.id, this.#authenticated, ""]);
    } else if (message[0] === "REQ" && !this.#authenticated) {
      this.#reply(["CLOSED", message[1], "auth-required: members only"]);
    } else if (message[0] === "REQ") {
      for (const event of ChallengingRelay.events) this.#reply(["EVENT", message[1], event]);
      this.#reply(["EOSE", message[1]]);
    }
  }

  close(): void {
    this.readyState = 3;
  }
}

afterEach(() => use_bridge(undefined));

it("answers the relay's challenge with an event the core signs, then subscribes again", async () => {
  const person = generateSecretKey();
  const message = finalizeEvent({ kind: 9, created_at: 100, tags: [["h", "g"]], content: "hello" }, person);
  ChallengingRelay.events = [message];
  useWebSocketImplementation(ChallengingRelay);
  const signing: unknown[] = [];
  use_bridge({
    invoke: async (cmd, args = {}) => {
      signing.push([cmd, args.community, (args.event as Event).kind]);
      return finalizeEvent(args.event as Event, person);
    },
  });
  const link = new RelayLink("https://relay.example.org/", "wss://relay.example.org");
  const received = await new Promise<Event[]>((resolve) => {
    const events: Event[] = [];
    link.subscribe([{ kinds: [9], "#h": ["g"] }], { onevent: (event) => events.push(event), oneose: () => resolve(events) });
  });
  link.close();
  expect(received.map((event) => event.content)).toEqual(["hello"]);
  expect(signing).toEqual([["relay_sign", "https://relay.example.org/", 22242]]);
  expect(ChallengingRelay.sent.filter((sent) => sent[0] === "REQ")).toHaveLength(2);
});

// A relay that is down for its first connections: each is refused at once.
class DownRelay {
  static refusals = 0;
  static attempts: number[] = [];
  static events: Event[] = [];
  readyState = 0;
  onopen?: () => void;
  onmessage?: (message: { data: string }) => void;
  onclose?: () => void;
  onerror?: () => void;

  constructor(readonly url: string) {
    DownRelay.attempts.push(Date.now());
    const up = DownRelay.attempts.length > DownRelay.refusals;
    setTimeout(() => {
      this.readyState = up ? 1 : 3;
      if (up) this.onopen?.();
      else this.onerror?.();
    }, 0);
  }

  send(text: string): void {
    const message = JSON.parse(text) as unknown[];
    if (message[0] !== "REQ") return;
    for (const event of DownRelay.events) setTimeout(() => this.onmessage?.({ data: JSON.stringify(["EVENT", message[1], event]) }), 0);
    setTimeout(() => this.onmessage?.({ data: JSON.stringify(["EOSE", message[1]]) }), 0);
  }

  close(): void {
    this.readyState = 3;
  }
}

it("tries a relay that is down again, less and less often, and says so until it is live", async () => {
  vi.useFakeTimers();
  try {
    DownRelay.refusals = 4;
    DownRelay.attempts = [];
    DownRelay.events = [finalizeEvent({ kind: 9, created_at: 100, tags: [["h", "g"]], content: "back" }, generateSecretKey())];
    useWebSocketImplementation(DownRelay);
    const link = new RelayLink("https://relay.example.org/", "wss://relay.example.org");
    const states: ConnectionState[] = [];
    link.onstate = (state) => states.push(state);
    const received: string[] = [];
    link.subscribe([{ kinds: [9] }], { onevent: (event) => received.push(event.content) });
    await vi.advanceTimersByTimeAsync(60_000);
    link.close();
    const waits = DownRelay.attempts.slice(1).map((at, index) => at - DownRelay.attempts[index]);
    // Each wait is the next delay, give or take the moment the refusal takes to arrive.
    waits.forEach((wait, index) => expect(Math.abs(wait - reconnect_delays[index])).toBeLessThan(50));
    expect(waits).toHaveLength(4);
    expect([states, received]).toEqual([["offline", "live"], ["back"]]);
  } finally {
    vi.useRealTimers();
  }
});

// A relay that answers each subscription by the filter's "#t": "whole" with its event and the end
// of stored events, "part" with its event alone; its connections can be cut.
class CuttableRelay {
  static sockets: CuttableRelay[] = [];
  static event: Event;
  readyState = 0;
  requests: string[] = [];
  onopen?: () => void;
  onmessage?: (message: { data: string }) => void;
  onclose?: (event: object) => void;
  onerror?: () => void;

  constructor(readonly url: string) {
    CuttableRelay.sockets.push(this);
    setTimeout(() => {
      this.readyState = 1;
      this.onopen?.();
    }, 0);
  }

  send(text: string): void {
    const [verb, id, filter] = JSON.parse(text) as [string, string, { "#t": string[] }];
    if (verb !== "REQ") return;
    this.requests.push(filter["#t"][0]);
    setTimeout(() => this.onmessage?.({ data: JSON.stringify(["EVENT", id, CuttableRelay.event]) }), 0);
    if (filter["#t"][0] === "whole") setTimeout(() => this.onmessage?.({ data: JSON.stringify(["EOSE", id]) }), 0);
  }

  cut(): void {
    this.readyState = 3;
    this.onclose?.({});
  }

  close(): void {
    this.readyState = 3;
  }
}

it("tells the relay's end of stored events from a wait run out, and fails a page cut by a lost connection", async () => {
  vi.useFakeTimers();
  try {
    CuttableRelay.sockets = [];
    CuttableRelay.event = finalizeEvent({ kind: 9, created_at: 100, tags: [["t", "whole"], ["t", "part"]], content: "x" }, generateSecretKey());
    useWebSocketImplementation(CuttableRelay);
    const link = new RelayLink("https://relay.example.org/", "wss://relay.example.org");
    const heard: string[] = [];
    const subscriber = (name: string, page = false) => ({
      page,
      onevent: () => heard.push(`${name} event`),
      oneose: (told: boolean) => heard.push(`${name} ${told ? "told" : "waited"}`),
      onfailure: (reason: string) => heard.push(`${name} failed: ${reason}`),
    });
    link.subscribe([{ "#t": ["whole"] }], subscriber("live"));
    link.subscribe([{ "#t": ["part"] }], subscriber("slow"));
    link.subscribe([{ "#t": ["part"] }], subscriber("page", true));
    await vi.advanceTimersByTimeAsync(1000);
    expect(heard.sort()).toEqual(["live event", "live told", "page event", "slow event"]);

    heard.length = 0;
    CuttableRelay.sockets[0].cut();
    await vi.advanceTimersByTimeAsync(5000);
    // Once back, the live subscription and the slow one ask again; the page is not resumed.
    expect(heard.sort()).toEqual(["live event", "live told", "page failed: The connection to the relay was lost.", "slow event"]);
    expect(CuttableRelay.sockets).toHaveLength(2);
    expect(CuttableRelay.sockets[1].requests.sort()).toEqual(["part", "whole"]);

    heard.length = 0;
    await vi.advanceTimersByTimeAsync(20_000);
    expect(heard).toEqual(["slow waited"]);
    link.close();
  } finally {
    vi.useRealTimers();
  }
});
