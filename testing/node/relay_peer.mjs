// A second person's client for the end-to-end tests: nostr-tools on one connection to the test
// relay, driven one command per line and answering each at once (one line each, "ok ..." or
// "fail ..."):
//   connect <wss url> <secret hex>      connects and answers the relay's NIP-42 challenge
//   subscribe <group>                   collects the group's messages, reactions and deletions
//                                       (kinds 9, 7 and 5) from now on
//   publish <group> <content as JSON>   publishes a kind 9 message; "ok <id>" once the relay's OK came
//   publish-tagged <group> <tags as base64 of JSON> <content as JSON>
//                                       the same with further tags after the "h" tag
//   wait <content as JSON> <ms>         "ok <event JSON>" for the first collected message with that
//                                       content whose id and signature nostr-tools verifies
//   wait-change <kind> <event id> <ms>  the same for the first collected event of that kind that
//                                       names the event in an "e" tag (a reaction, edit or deletion)
//   profile <name as JSON>              publishes the person's profile (kind 0) with that name
//   delete <group> <event id>           publishes a deletion of the person's own message
//   wait-direct <ms>                    "ok <group id>" for the first direct-message channel the
//                                       relay lists the person in
// Needs Node's WebSocket (--experimental-websocket) and the relay's authority in NODE_EXTRA_CA_CERTS.
import { createInterface } from 'node:readline';
import { finalizeEvent, getPublicKey, verifyEvent } from 'nostr-tools';
import { Relay } from 'nostr-tools/relay';
import { bytesOf } from './lines.mjs';

let relay;
let secret;
const collected = [];

const pause = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

async function collectedWhere(fits, milliseconds) {
  const deadline = Date.now() + Number(milliseconds);
  while (Date.now() < deadline) {
    const event = collected.find(fits);
    if (event) return verifyEvent({ ...event }) ? `ok ${JSON.stringify(event)}` : 'fail signature does not verify';
    await pause(50);
  }
  return 'fail no such event';
}

const commands = {
  async connect(url, secretHex) {
    secret = bytesOf(secretHex);
    relay = await Relay.connect(url);
    for (let tries = 0; tries < 100 && !relay.challenge; tries += 1) await pause(50);
    await relay.auth((template) => finalizeEvent(template, secret));
    return 'ok';
  },
  async subscribe(group) {
    relay.subscribe([{ kinds: [9, 7, 5], '#h': [group], since: Math.floor(Date.now() / 1000) - 5 }], {
      onevent: (event) => collected.push(event),
    });
    return 'ok';
  },
  async publish(group, content, tags = []) {
    const event = finalizeEvent(
      { kind: 9, created_at: Math.floor(Date.now() / 1000), tags: [['h', group], ...tags], content: JSON.parse(content) },
      secret,
    );
    await relay.publish(event);
    return `ok ${event.id}`;
  },
  async 'publish-tagged'(group, tags, content) {
    return commands.publish(group, content, JSON.parse(Buffer.from(tags, 'base64').toString('utf8')));
  },
  async profile(name) {
    const text = JSON.parse(name);
    const event = finalizeEvent(
      { kind: 0, created_at: Math.floor(Date.now() / 1000), tags: [], content: JSON.stringify({ name: text, display_name: text }) },
      secret,
    );
    await relay.publish(event);
    return 'ok';
  },
  async delete(group, id) {
    const event = finalizeEvent(
      { kind: 5, created_at: Math.floor(Date.now() / 1000), tags: [['h', group], ['e', id], ['k', '9']], content: '' },
      secret,
    );
    await relay.publish(event);
    return `ok ${event.id}`;
  },
  async wait(content, milliseconds) {
    const text = JSON.parse(content);
    return collectedWhere((candidate) => candidate.kind === 9 && candidate.content === text, milliseconds);
  },
  async 'wait-change'(kind, id, milliseconds) {
    const names = (event) => event.tags.some((tag) => tag[0] === 'e' && tag[1] === id);
    return collectedWhere((candidate) => candidate.kind === Number(kind) && names(candidate), milliseconds);
  },
  async 'wait-direct'(milliseconds) {
    const me = getPublicKey(secret);
    let found;
    const subscription = relay.subscribe([{ kinds: [39000], '#p': [me] }], {
      onevent: (event) => {
        if (event.tags.some((tag) => tag[0] === 't' && tag[1] === 'dm')) found ??= event;
      },
    });
    const deadline = Date.now() + Number(milliseconds);
    while (!found && Date.now() < deadline) await pause(50);
    subscription.close();
    if (!found) return 'fail no direct message';
    return `ok ${found.tags.find((tag) => tag[0] === 'd')[1]}`;
  },
};

const input = createInterface({ input: process.stdin, crlfDelay: Infinity });
for await (const line of input) {
  const [command, ...rest] = line.split(' ');
  // A content (JSON, which may hold spaces) runs to the end of a publish and to the last word of a wait.
  const args = command === 'publish' ? [rest[0], rest.slice(1).join(' ')]
    : command === 'profile' ? [rest.join(' ')]
    : command === 'publish-tagged' ? [rest[0], rest[1], rest.slice(2).join(' ')]
    : command === 'wait' ? [rest.slice(0, -1).join(' '), rest[rest.length - 1]]
      : rest;
  try {
    const handler = commands[command];
    process.stdout.write(`${handler ? await handler(...args) : `fail unknown command ${command}`}\n`);
  } catch (error) {
    process.stdout.write(`fail ${String(error && error.message ? error.message : error).replace(/\s+/g, ' ')}\n`);
  }
}
relay?.close();
