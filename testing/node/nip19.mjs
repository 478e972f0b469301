// Judges key texts. Each line "<secret hex> <nsec> <public hex> <npub>" is answered "ok" when
// nostr-tools derives the same public key and writes and reads the same nsec and npub.
import { getPublicKey, nip19 } from 'nostr-tools';
import { bytesOf, hexOf, judgeLines } from './lines.mjs';

await judgeLines((line) => {
  const [secretHex, nsec, publicHex, npub] = line.split(' ');
  const secret = bytesOf(secretHex);
  if (getPublicKey(secret) !== publicHex) return 'fail public key differs';
  if (nip19.nsecEncode(secret) !== nsec) return 'fail nsec differs';
  if (nip19.npubEncode(publicHex) !== npub) return 'fail npub differs';
  const decodedSecret = nip19.decode(nsec);
  if (decodedSecret.type !== 'nsec' || hexOf(decodedSecret.data) !== secretHex) return 'fail nsec decodes differently';
  const decodedPublic = nip19.decode(npub);
  if (decodedPublic.type !== 'npub' || decodedPublic.data !== publicHex) return 'fail npub decodes differently';
  return 'ok';
});
