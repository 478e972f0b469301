// Judges agents' HTTP authorisations. Each line is a JSON object {"authorization", "url", "body"
// (the exact body text)}; the answer is "ok" when nostr-tools accepts the token for a POST to that
// URL (signature, id, kind 27235, fresh created_at, u and method tags), the tags are exactly u,
// method, payload, nonce, the payload is the SHA-256 of the body bytes (an empty body included),
// nostr-tools' own payload check agrees for a JSON body in its own layout, and the nonce is 32 hexadecimal digits.
import { nip98 } from 'nostr-tools';
import { sha256 } from '@noble/hashes/sha2.js';
import { hexOf, judgeLines } from './lines.mjs';

await judgeLines(async (line) => {
  const request = JSON.parse(line);
  if (!request.authorization.startsWith('Nostr ')) return 'fail no Nostr scheme';
  await nip98.validateToken(request.authorization, request.url, 'POST');
  const event = await nip98.unpackEventFromToken(request.authorization);
  if (event.content !== '') return 'fail content is not empty';
  const names = event.tags.map((tag) => tag[0]).join(',');
  if (names !== 'u,method,payload,nonce') return `fail tags ${names}`;
  if (event.tags.some((tag) => tag.length !== 2)) return 'fail a tag is not a pair';
  const digest = hexOf(sha256(new TextEncoder().encode(request.body)));
  if (event.tags[2][1] !== digest) return `fail payload ${event.tags[2][1]} is not ${digest}`;
  // nostr-tools hashes JSON.stringify of the parsed body, which is the body itself only when the
  // body is written as JSON.stringify writes it.
  const canonical = request.body !== '' && JSON.stringify(JSON.parse(request.body)) === request.body;
  if (canonical && !nip98.validateEventPayloadTag(event, JSON.parse(request.body))) {
    return 'fail nostr-tools refuses the payload tag';
  }
  if (!/^[0-9a-f]{32}$/.test(event.tags[3][1])) return `fail nonce ${event.tags[3][1]}`;
  return 'ok';
});
