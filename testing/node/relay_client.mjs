// An independent NIP-01 client of the test relay. A line "session <wss url> <secret hex> <group>"
// connects with nostr-tools, answers the relay's NIP-42 challenge, subscribes to kind 9 in the
// group, waits for the first live event after EOSE (the other side publishes it over HTTP once the
// subscription is open), then publishes a kind 9 of its own and waits for the relay's OK. It is
// answered "ok <id received> <id published>". Needs Node's WebSocket (--experimental-websocket)
// and the relay's authority in NODE_EXTRA_CA_CERTS.
import { finalizeEvent } from 'nostr-tools';
import { Relay } from 'nostr-tools/relay';
import { bytesOf, judgeLines } from './lines.mjs';

const waitFor = async (ready, what) => {
  for (let tries = 0; tries < 100; tries += 1) {
    if (ready()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no ${what}`);
};

const session = async (url, secret, group) => {
  const relay = await Relay.connect(url);
  try {
    await waitFor(() => relay.challenge, 'challenge');
    await relay.auth((template) => finalizeEvent(template, secret));
    let endOfStored = false;
    const received = new Promise((resolve, reject) => {
      relay.subscribe([{ kinds: [9], '#h': [group] }], {
        oneose: () => { endOfStored = true; },
        onevent: (event) => { if (endOfStored) resolve(event); },
        onclose: (reason) => reject(new Error(`subscription closed: ${reason}`)),
      });
    });
    const event = await received;
    const mine = finalizeEvent(
      { kind: 9, created_at: Math.floor(Date.now() / 1000), tags: [['h', group]], content: 'from node' },
      secret,
    );
    await relay.publish(mine);
    return `ok ${event.id} ${mine.id}`;
  } finally {
    relay.close();
  }
};

await judgeLines((line) => {
  const [command, url, secret, group] = line.split(' ');
  if (command !== 'session') return `fail unknown command ${command}`;
  return session(url, bytesOf(secret), group);
});
