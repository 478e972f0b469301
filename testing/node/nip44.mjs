// Judges NIP-44 version 2 payloads. Each line holds
//   <secret A> <public A> <secret B> <public B> <payload A made for B> <plaintext hex> <second plaintext hex>
// and is answered "ok <payload B made for A of the second plaintext>" when B opens the payload
// to the plaintext and both sides agree on the conversation key.
import { nip44 } from 'nostr-tools';
import { bytesOf, hexOf, judgeLines } from './lines.mjs';

const decoder = new TextDecoder('utf-8', { fatal: true });

await judgeLines((line) => {
  const [secretA, publicA, secretB, publicB, payload, plaintextHex, secondHex] = line.split(' ');
  const keyOfA = nip44.v2.utils.getConversationKey(bytesOf(secretA), publicB);
  const keyOfB = nip44.v2.utils.getConversationKey(bytesOf(secretB), publicA);
  if (hexOf(keyOfA) !== hexOf(keyOfB)) return 'fail conversation keys differ';
  const opened = nip44.v2.decrypt(payload, keyOfB);
  const expected = decoder.decode(bytesOf(plaintextHex));
  if (opened !== expected) return `fail plaintext differs (${opened.length} against ${expected.length})`;
  return `ok ${nip44.v2.encrypt(decoder.decode(bytesOf(secondHex)), keyOfB)}`;
});
