// Opens and makes the sealed text of a Google sign-in handed over to an agent. Each line holds
//   open <agent secret hex> <sealed text>
// answered "ok <plaintext>" when the payload after the first ":" opens between the agent's key
// and the key before it, or
//   seal <sender secret hex> <agent public hex> <plaintext hex>
// answered "ok <sender public>:<payload>".
import { getPublicKey, nip44 } from 'nostr-tools';
import { bytesOf, judgeLines } from './lines.mjs';

const decoder = new TextDecoder('utf-8', { fatal: true });

await judgeLines((line) => {
  const [action, secret, second, third] = line.split(' ');
  if (action === 'open') {
    const colon = second.indexOf(':');
    const key = nip44.v2.utils.getConversationKey(bytesOf(secret), second.slice(0, colon));
    return `ok ${nip44.v2.decrypt(second.slice(colon + 1), key)}`;
  }
  const key = nip44.v2.utils.getConversationKey(bytesOf(secret), second);
  return `ok ${getPublicKey(bytesOf(secret))}:${nip44.v2.encrypt(decoder.decode(bytesOf(third)), key)}`;
});
