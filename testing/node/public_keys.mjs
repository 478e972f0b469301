// Judges key pairs. Each line "<secret hex> <public hex>" is answered "ok" when nostr-tools
// derives that x-only public key from the secret key.
import { getPublicKey } from 'nostr-tools';
import { bytesOf, judgeLines } from './lines.mjs';

await judgeLines((line) => {
  const [secretHex, publicHex] = line.split(' ');
  const derived = getPublicKey(bytesOf(secretHex));
  return derived === publicHex ? 'ok' : `fail derives ${derived}`;
});
