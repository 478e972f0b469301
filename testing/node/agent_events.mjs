// Judges deterministic agent signatures. Each line "<secret hex> <event JSON>" is answered "ok"
// when nostr-tools computes the same id and verifies the event, and @noble/curves signs that id
// under the secret with 32 zero bytes of auxiliary randomness to exactly the same signature.
import { getEventHash, getPublicKey, verifyEvent } from 'nostr-tools';
import { schnorr } from '@noble/curves/secp256k1.js';
import { bytesOf, hexOf, judgeLines } from './lines.mjs';

await judgeLines((line) => {
  const space = line.indexOf(' ');
  const secret = bytesOf(line.slice(0, space));
  const event = JSON.parse(line.slice(space + 1));
  if (getPublicKey(secret) !== event.pubkey) return 'fail pubkey is not the secret key\'s';
  const hash = getEventHash(event);
  if (hash !== event.id) return `fail id ${hash} differs from ${event.id}`;
  if (!verifyEvent(event)) return 'fail signature does not verify';
  const expected = hexOf(schnorr.sign(bytesOf(hash), secret, new Uint8Array(32)));
  if (expected !== event.sig) return `fail signature ${event.sig} is not ${expected}`;
  return 'ok';
});
