// Writes pointer texts. Each line "<event id hex> <public key hex>" is answered with the note,
// the nevent (with two relays and the author), the npub, the nprofile (with a relay) and the
// nostr: URI of the nevent that nostr-tools makes of them, separated by spaces.
import { nip19 } from 'nostr-tools';
import { judgeLines } from './lines.mjs';

await judgeLines((line) => {
  const [id, pubkey] = line.split(' ');
  const relays = ['wss://relay.example', 'wss://second.example/path'];
  const nevent = nip19.neventEncode({ id, relays, author: pubkey, kind: 1064 });
  return [
    nip19.noteEncode(id),
    nevent,
    nip19.npubEncode(pubkey),
    nip19.nprofileEncode({ pubkey, relays: relays.slice(0, 1) }),
    `nostr:${nevent}`,
  ].join(' ');
});
