// The phone's side of pairing, from the link and the phone's own key alone: what it derives
// (session id, SAS, transcript, conversation key), and how it seals and opens events. Shared by
// the phone judges.
import { finalizeEvent, getPublicKey, nip44, verifyEvent } from 'nostr-tools';
import { secp256k1 } from '@noble/curves/secp256k1.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesOf, hexOf } from './lines.mjs';

export const pairingKind = 24134;
const encoder = new TextEncoder();

export function readLink(text) {
  const match = /^nostrpair:\/\/([0-9a-f]{64})\?(.*)$/.exec(text);
  if (!match) throw new Error(`not a pairing link: ${text}`);
  const parameters = new URLSearchParams(match[2]);
  if (parameters.get('v') !== '1') throw new Error('unknown link version');
  return { desktop: match[1], secret: bytesOf(parameters.get('secret')), relays: parameters.getAll('relay') };
}

const derive = (salt, input, label) => hkdf(sha256, input, salt, encoder.encode(label), 32);

// Everything the phone derives from the link and its key.
export function phoneSide(request) {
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

export function seal(phone, message) {
  const content = nip44.v2.encrypt(JSON.stringify(message), phone.conversationKey);
  const template = { kind: pairingKind, created_at: Math.floor(Date.now() / 1000), tags: [['p', phone.link.desktop]], content };
  return finalizeEvent(template, phone.phoneSecret);
}

export function open(phone, event) {
  if (!verifyEvent(event)) throw new Error('event does not verify');
  if (event.kind !== pairingKind) throw new Error(`kind ${event.kind}`);
  if (event.pubkey !== phone.link.desktop) throw new Error('event is not from the desktop');
  const recipients = event.tags.filter((tag) => tag[0] === 'p').map((tag) => tag[1]);
  if (recipients.length !== 1 || recipients[0] !== phone.phonePublic) throw new Error('event is not for this phone');
  return nip44.v2.decrypt(event.content, phone.conversationKey);
}
