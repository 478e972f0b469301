// Judges the authorisation handed to git for a repository read. Each line is a JSON object
// {"token", "url", "pubkey", "attestation"?}: the standard base64 of a signed event, bare or as
// the header's value, after "Nostr ". The answer is
// "ok" when the event verifies, is signed by `pubkey`, has kind 27235 and empty content, and its
// tags are exactly ["u", url] and ["method", "GET"], in that order (no payload, no nonce), then the
// attestation tag when one is given.
import { verifyEvent } from 'nostr-tools';
import { judgeLines } from './lines.mjs';

await judgeLines((line) => {
  const request = JSON.parse(line);
  const token = request.token.startsWith('Nostr ') ? request.token.slice('Nostr '.length) : request.token;
  const text = Buffer.from(token, 'base64');
  if (text.toString('base64') !== token) return 'fail not standard padded base64';
  const event = JSON.parse(text.toString('utf8'));
  if (!verifyEvent(event)) return 'fail signature does not verify';
  if (event.pubkey !== request.pubkey) return `fail signed by ${event.pubkey}`;
  if (event.kind !== 27235) return `fail kind ${event.kind}`;
  if (event.content !== '') return 'fail content is not empty';
  const tags = [['u', request.url], ['method', 'GET']];
  if (request.attestation !== undefined) tags.push(request.attestation);
  const expected = JSON.stringify(tags);
  if (JSON.stringify(event.tags) !== expected) return `fail tags ${JSON.stringify(event.tags)}`;
  return 'ok';
});
