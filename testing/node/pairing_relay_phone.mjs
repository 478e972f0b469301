// A phone that pairs with the desktop over the relay named in the link, on a `ws` WebSocket that
// trusts only the authority in the given PEM file:
//   node pairing_relay_phone.mjs <link> <phone secret hex> <authority PEM file>
// It subscribes to the events addressed to it, answers the relay's NIP-42 challenges (publishing
// again what the relay refused for want of them), sends its offer once its subscription is live,
// and takes the desktop's confirmation and account, answering "complete". It writes one JSON line
// each time:
//   {"sas":<six digits>} once the offer is out;
//   {"received":[<message types in order>],"payload":<the account text>,"secretKey":<hex of the
//    account's decoded nsec>,"publicKey":<its public key>} once the account is read and
//    "complete" is sent;
//   {"fail":<reason>} when anything goes wrong; it then ends.
import { readFileSync } from 'node:fs';
import WebSocket from 'ws';
import { finalizeEvent, getPublicKey, nip19 } from 'nostr-tools';
import { hexOf } from './lines.mjs';
import { open, pairingKind, phoneSide, seal } from './pairing_phone_side.mjs';

const [link, phoneHex, authorityFile] = process.argv.slice(2);
const phone = phoneSide({ link, phone: phoneHex });
const relayUrl = phone.link.relays[0];
const socket = new WebSocket(relayUrl, { ca: readFileSync(authorityFile) });

const say = (line) => process.stdout.write(`${JSON.stringify(line)}\n`);
const fail = (reason) => {
  say({ fail: reason });
  socket.terminate();
  process.exitCode = 1;
};

const subscription = ['REQ', 'phone', { '#p': [phone.phonePublic], kinds: [pairingKind] }];
const unacknowledged = new Map();
let pendingAuthentication = null;
let offered = false;
const received = [];

const publish = (event) => {
  unacknowledged.set(event.id, event);
  socket.send(JSON.stringify(['EVENT', event]));
};

const answerChallenge = (challenge) => {
  const answer = finalizeEvent(
    { kind: 22242, created_at: Math.floor(Date.now() / 1000), tags: [['challenge', challenge], ['relay', relayUrl]], content: '' },
    phone.phoneSecret,
  );
  pendingAuthentication = answer.id;
  socket.send(JSON.stringify(['AUTH', answer]));
};

const settle = (id, accepted, message) => {
  if (id === pendingAuthentication) {
    if (!accepted) return fail(`authentication refused: ${message}`);
    pendingAuthentication = null;
    socket.send(JSON.stringify(subscription));
    for (const event of unacknowledged.values()) socket.send(JSON.stringify(['EVENT', event]));
    return undefined;
  }
  if (!unacknowledged.has(id)) return undefined;
  if (accepted) unacknowledged.delete(id);
  else if (!String(message).startsWith('auth-required:')) fail(`event refused: ${message}`);
  return undefined;
};

const take = (event) => {
  const message = JSON.parse(open(phone, event));
  received.push(message.type);
  if (message.type === 'sas-confirm' && message.transcript_hash !== phone.transcript) {
    return fail('the transcript differs');
  }
  if (message.type !== 'payload') return undefined;
  const account = JSON.parse(message.payload);
  const decoded = nip19.decode(account.nsec);
  if (decoded.type !== 'nsec') return fail(`not an nsec: ${decoded.type}`);
  publish(seal(phone, { type: 'complete', success: true }));
  say({ received, payload: message.payload, secretKey: hexOf(decoded.data), publicKey: getPublicKey(decoded.data) });
  return undefined;
};

socket.on('open', () => socket.send(JSON.stringify(subscription)));
socket.on('error', (error) => fail(`socket: ${error.message}`));
socket.on('message', (data, binary) => {
  if (binary) return;
  const frame = JSON.parse(data.toString());
  const [verb, first, second, third] = frame;
  try {
    if (verb === 'AUTH') answerChallenge(first);
    else if (verb === 'OK') settle(first, second, third);
    else if (verb === 'CLOSED' && first === 'phone' && !String(second).startsWith('auth-required:')) fail(`closed: ${second}`);
    else if (verb === 'EOSE' && first === 'phone' && !offered) {
      offered = true;
      publish(seal(phone, { type: 'offer', session_id: phone.sessionId, version: 1 }));
      say({ sas: phone.sas });
    } else if (verb === 'EVENT' && first === 'phone') take(second);
  } catch (error) {
    fail(String(error && error.message ? error.message : error));
  }
});
// Ends once the account is read and the relay has taken everything the phone published.
const finished = setInterval(() => {
  if (received.includes('payload') && unacknowledged.size === 0) {
    clearInterval(finished);
    socket.close();
  }
}, 20);
socket.on('close', () => clearInterval(finished));
