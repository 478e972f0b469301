// A phone that pairs with the desktop: the receiving side of the pairing protocol, written from the
// protocol alone on nostr-tools and @noble. Each line is one JSON request and is answered with one
// JSON line (or "fail <reason>"):
//   {"op":"offer","link":L,"phone":<secret hex>,"confirmation":<text, optional>,"version":<n, optional>}
//     -> {"event":<signed offer>,"sessionId":<hex>,"sas":<six digits>,"transcript":<hex>}
//   {"op":"send","link":L,"phone":<secret hex>,"message":<message object>}
//     -> {"event":<signed event sealing the message to the desktop>}
//   {"op":"open","link":L,"phone":<secret hex>,"event":<event from the desktop>}
//     -> {"plaintext":<the decrypted text>,"message":<it read as JSON>}, after checking id, signature,
//        kind, recipient and author
// The phone keeps no state between lines: everything follows from the link and its own key.
import { finalizeEvent, getPublicKey, nip44, verifyEvent } from 'nostr-tools';
import { secp256k1 } from '@noble/curves/secp256k1.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesOf, hexOf, judgeLines } from './lines.mjs';

const pairingKind = 24134;
const encoder = new TextEncoder();

function readLink(text) {
  const match = /^nostrpair:\/\/([0-9a-f]{64})\?(.*)$/.exec(text);
  if (!match) throw new Error(`not a pairing link: ${text}`);
  const parameters = new URLSearchParams(match[2]);
  if (parameters.get('v') !== '1') throw new Error('unknown link version');
  return { desktop: match[1], secret: bytesOf(parameters.get('secret')), relays: parameters.getAll('relay') };
}

const derive = (salt, input, label) => hkdf(sha256, input, salt, encoder.encode(label), 32);

// Everything the phone derives from the link and its key.
function phoneSide(request) {
  const link = readLink(request.link);
  const phoneSecret = bytesOf(request.phone);
  const phonePublic = getPublicKey(phoneSecret);
  // The x coordinate of the shared point, the desktop's x-only key taken with even y.
  const shared = secp256k1.getSharedSecret(phoneSecret, bytesOf(`02${link.desktop}`)).slice(1, 33);
  const sessionId = derive(new Uint8Array(0), link.secret, 'nostr-pair-session-id');
  const sasKey = derive(link.secret, shared, 'nostr-pair-sas-v1');
  const sas = (new DataView(sasKey.buffer, sasKey.byteOffset).getUint32(0, false) % 1000000).toString().padStart(6, '0');
  const transcriptInput = new Uint8Array([...sessionId, ...bytesOf(link.desktop), ...bytesOf(phonePublic), ...sasKey]);
  const transcript = hexOf(derive(link.secret, transcriptInput, 'nostr-pair-transcript-v1'));
  const conversationKey = nip44.v2.utils.getConversationKey(phoneSecret, link.desktop);
  return { link, phoneSecret, phonePublic, sessionId: hexOf(sessionId), sas, transcript, conversationKey };
}

function seal(phone, message) {
  const content = nip44.v2.encrypt(JSON.stringify(message), phone.conversationKey);
  const template = { kind: pairingKind, created_at: Math.floor(Date.now() / 1000), tags: [['p', phone.link.desktop]], content };
  return finalizeEvent(template, phone.phoneSecret);
}

function open(phone, event) {
  if (!verifyEvent(event)) throw new Error('event does not verify');
  if (event.kind !== pairingKind) throw new Error(`kind ${event.kind}`);
  if (event.pubkey !== phone.link.desktop) throw new Error('event is not from the desktop');
  const recipients = event.tags.filter((tag) => tag[0] === 'p').map((tag) => tag[1]);
  if (recipients.length !== 1 || recipients[0] !== phone.phonePublic) throw new Error('event is not for this phone');
  return nip44.v2.decrypt(event.content, phone.conversationKey);
}

await judgeLines((line) => {
  const request = JSON.parse(line);
  const phone = phoneSide(request);
  switch (request.op) {
    case 'offer': {
      const offer = { type: 'offer', session_id: phone.sessionId, version: request.version ?? 1 };
      if (request.confirmation !== undefined) offer.confirmation = request.confirmation;
      return JSON.stringify({ event: seal(phone, offer), sessionId: phone.sessionId, sas: phone.sas, transcript: phone.transcript });
    }
    case 'send':
      return JSON.stringify({ event: seal(phone, request.message) });
    case 'open': {
      const plaintext = open(phone, request.event);
      return JSON.stringify({ plaintext, message: JSON.parse(plaintext) });
    }
    default:
      throw new Error(`unknown op ${request.op}`);
  }
});
