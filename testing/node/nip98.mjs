// Judges HTTP authorisation headers. Each line is a JSON object {"authorization", "url",
// "method", "body" (hex, absent when no body was sent)}; the answer is "ok" when nostr-tools
// accepts the token for that URL and method (signature, id, kind 27235, fresh created_at, u and
// method tags) and the remaining tags are as they must be: a payload tag holding the SHA-256 of
// the exact body bytes exactly when a body was sent, a version-4 UUID nonce, and the tag order
// u, method, payload, nonce. With "payloadAlways" true (the staff API's form) the payload tag is
// required on every request, holding the SHA-256 of zero bytes when no body was sent.
import { nip98 } from 'nostr-tools';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesOf, hexOf, judgeLines } from './lines.mjs';

const uuidVersion4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

await judgeLines(async (line) => {
  const request = JSON.parse(line);
  if (!request.authorization.startsWith('Nostr ')) return 'fail no Nostr scheme';
  await nip98.validateToken(request.authorization, request.url, request.method);
  const event = await nip98.unpackEventFromToken(request.authorization);
  if (event.content !== '') return 'fail content is not empty';
  const names = event.tags.map((tag) => tag[0]).join(',');
  const withPayload = request.payloadAlways === true || request.body !== undefined;
  const expected = withPayload ? 'u,method,payload,nonce' : 'u,method,nonce';
  if (names !== expected) return `fail tags ${names}`;
  if (event.tags.some((tag) => tag.length !== 2)) return 'fail a tag is not a pair';
  if (event.tags[1][1] !== request.method) return 'fail method differs in letter case';
  if (withPayload) {
    const digest = hexOf(sha256(bytesOf(request.body ?? '')));
    if (event.tags[2][1] !== digest) return `fail payload ${event.tags[2][1]} is not ${digest}`;
  }
  const nonce = event.tags[event.tags.length - 1][1];
  if (!uuidVersion4.test(nonce)) return `fail nonce ${nonce}`;
  return 'ok';
});
