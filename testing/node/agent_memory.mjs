// Judges snapshot memory events. Each line is a JSON object {"owner" (the owner's secret hex),
// "event", "address", "value"}; the answer is "ok" when nostr-tools verifies the event, the owner
// opens its content with nip44.v2 to the envelope of that address and value, and the "d" tag is
// HMAC-SHA256 under the conversation key of "agent-memory/v1/d-tag", a zero byte and the address.
import { getPublicKey, nip44, verifyEvent } from 'nostr-tools';
import { hmac } from '@noble/hashes/hmac.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesOf, hexOf, judgeLines } from './lines.mjs';

await judgeLines((line) => {
  const { owner, event, address, value } = JSON.parse(line);
  if (!verifyEvent(event)) return 'fail signature does not verify';
  if (event.kind !== 30174) return `fail kind ${event.kind}`;
  const ownerPublic = getPublicKey(bytesOf(owner));
  const key = nip44.v2.utils.getConversationKey(bytesOf(owner), event.pubkey);
  const envelope = JSON.parse(nip44.v2.decrypt(event.content, key));
  const expected = address === 'core' ? { profile: value, slug: 'core' } : { slug: address, value };
  if (JSON.stringify(envelope) !== JSON.stringify(expected)) return 'fail envelope differs';
  const message = new Uint8Array([...new TextEncoder().encode('agent-memory/v1/d-tag'), 0,
    ...new TextEncoder().encode(address)]);
  const tag = hexOf(hmac(sha256, key, message));
  const tags = JSON.stringify(event.tags);
  if (tags !== JSON.stringify([['d', tag], ['p', ownerPublic]])) return `fail tags ${tags}`;
  return 'ok';
});
