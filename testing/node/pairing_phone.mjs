// A phone that pairs with the desktop: the receiving side of the pairing protocol, written from the
// protocol alone on nostr-tools and @noble. Each line is one JSON request and is answered with one
// JSON line (or "fail <reason>"):
//   {"op":"offer","link":L,"phone":<secret hex>,"confirmation":<text, optional>,"version":<n, optional>}
//     -> {"event":<signed offer>,"sessionId":<hex>,"sas":<six digits>,"transcript":<hex>}
//   {"op":"send","link":L,"phone":<secret hex>,"message":<message object>}
//     -> {"event":<signed event sealing the message to the desktop>}
//   {"op":"open","link":L,"phone":<secret hex>,"event":<event from the desktop>}
//     -> {"plaintext":<the decrypted text>,"message":<it read as JSON>}, after checking id, signature,
//        kind, recipient and author
// The phone keeps no state between lines: everything follows from the link and its own key.
import { judgeLines } from './lines.mjs';
import { open, phoneSide, seal } from './pairing_phone_side.mjs';

await judgeLines((line) => {
  const request = JSON.parse(line);
  const phone = phoneSide(request);
  switch (request.op) {
    case 'offer': {
      const offer = { type: 'offer', session_id: phone.sessionId, version: request.version ?? 1 };
      if (request.confirmation !== undefined) offer.confirmation = request.confirmation;
      return JSON.stringify({ event: seal(phone, offer), sessionId: phone.sessionId, sas: phone.sas, transcript: phone.transcript });
    }
    case 'send':
      return JSON.stringify({ event: seal(phone, request.message) });
    case 'open': {
      const plaintext = open(phone, request.event);
      return JSON.stringify({ plaintext, message: JSON.parse(plaintext) });
    }
    default:
      throw new Error(`unknown op ${request.op}`);
  }
});
