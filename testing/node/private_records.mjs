// Judges the person's private records: events sealed with NIP-44 version 2 to the signer's own key.
// A line "seal <secret hex> <{kind, created_at, tags, plaintext} JSON>" is answered "ok <event>"
// with the plaintext sealed and the event signed by nostr-tools; a line
// "open <secret hex> <event JSON>" is answered "ok <plaintext>" when the event verifies, is the
// key's own, and its content opens under the key's own conversation key.
import { finalizeEvent, getPublicKey, verifyEvent, nip44 } from 'nostr-tools';
import { bytesOf, judgeLines } from './lines.mjs';

const ownConversationKey = (secret) => nip44.v2.utils.getConversationKey(secret, getPublicKey(secret));

await judgeLines((line) => {
  const [command, secretHex, ...rest] = line.split(' ');
  const secret = bytesOf(secretHex);
  const body = JSON.parse(rest.join(' '));
  if (command === 'seal') {
    const content = nip44.v2.encrypt(body.plaintext, ownConversationKey(secret));
    const template = { kind: body.kind, created_at: body.created_at, tags: body.tags, content };
    return `ok ${JSON.stringify(finalizeEvent(template, secret))}`;
  }
  if (command === 'open') {
    if (!verifyEvent(body)) return 'fail signature does not verify';
    if (body.pubkey !== getPublicKey(secret)) return 'fail not the key\'s own event';
    return `ok ${nip44.v2.decrypt(body.content, ownConversationKey(secret))}`;
  }
  return `fail unknown command ${command}`;
});
