// Judges signed events. A line "check <event JSON>" is answered "ok" when nostr-tools verifies
// the signature and computes the same id; a line "make <secret hex> <template JSON>" is answered
// with the event nostr-tools signs from it, for the other side to verify.
import { finalizeEvent, getEventHash, verifyEvent } from 'nostr-tools';
import { bytesOf, judgeLines } from './lines.mjs';

await judgeLines((line) => {
  const [command, rest] = [line.slice(0, 5), line.slice(5)];
  if (command === 'check') {
    const event = JSON.parse(rest);
    const hash = getEventHash(event);
    if (hash !== event.id) return `fail id ${hash} differs from ${event.id}`;
    if (!verifyEvent(event)) return 'fail signature does not verify';
    return 'ok';
  }
  if (command === 'make ') {
    const space = rest.indexOf(' ');
    const secret = bytesOf(rest.slice(0, space));
    return `ok ${JSON.stringify(finalizeEvent(JSON.parse(rest.slice(space + 1)), secret))}`;
  }
  return `fail unknown command ${command}`;
});
