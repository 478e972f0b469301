// Makes what agents publish, independently of Zuvo. Each line is a JSON object:
// - {"make": "event", "secret" (the agent's secret hex), "peer" (the reader's public key),
//   "kind", "created_at", "tags", "plaintext", "slug"?}: the event nostr-tools signs, its content
//   the plaintext sealed with nip44.v2 under the agent-reader conversation key; with "slug", a
//   ["d", HMAC-SHA256(key, "agent-memory/v1/d-tag" 0x00 slug)] tag comes first.
// - {"make": "proof", "secret", "text"}: schnorr.sign(sha256(text), secret, 32 zero bytes) of
//   @noble/curves, in hex.
// Each answer is one line: the event JSON, or the signature.
import { finalizeEvent, nip44 } from 'nostr-tools';
import { schnorr } from '@noble/curves/secp256k1.js';
import { hmac } from '@noble/hashes/hmac.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesOf, hexOf, judgeLines } from './lines.mjs';

const utf8 = (text) => new TextEncoder().encode(text);

await judgeLines((line) => {
  const order = JSON.parse(line);
  const secret = bytesOf(order.secret);
  if (order.make === 'proof') {
    return hexOf(schnorr.sign(sha256(utf8(order.text)), secret, new Uint8Array(32)));
  }
  const key = nip44.v2.utils.getConversationKey(secret, order.peer);
  const tags = [...order.tags];
  if (order.slug !== undefined) {
    const address = hexOf(hmac(sha256, key, new Uint8Array([...utf8('agent-memory/v1/d-tag'), 0, ...utf8(order.slug)])));
    tags.unshift(['d', address]);
  }
  const event = finalizeEvent({
    kind: order.kind,
    created_at: order.created_at,
    tags,
    content: nip44.v2.encrypt(order.plaintext, key),
  }, secret);
  return JSON.stringify(event);
});
