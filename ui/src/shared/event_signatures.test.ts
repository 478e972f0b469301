import { beforeAll, expect, it } from "vitest";
import { finalizeEvent, generateSecretKey } from "nostr-tools/pure";
import { signature_checks_ready, signed_by_author } from "./event_signatures";
import type { Event } from "./nostr";

beforeAll(() => signature_checks_ready());

const signed = finalizeEvent({ kind: 9, created_at: 100, tags: [["h", "g"]], content: "hello" }, generateSecretKey());
const other = finalizeEvent({ kind: 9, created_at: 100, tags: [["h", "g"]], content: "hello" }, generateSecretKey());

// The id with one of its letters in capitals, which a lenient hex reader takes for the same bytes.
function respelled(id: string): string {
  return id.replace(/[a-f]/, (letter) => letter.toUpperCase());
}

it.each<[string, Partial<Event>, boolean]>([
  ["as signed", {}, true],
  ["with other content", { content: "hello!" }, false],
  ["with another tag", { tags: [["h", "other"]] }, false],
  ["with another author's signature", { sig: other.sig }, false],
  ["under another author's key", { pubkey: other.pubkey }, false],
  ["with its id spelled another way", { id: respelled(signed.id) }, false],
  ["with a truncated signature", { sig: signed.sig.slice(0, 126) }, false],
  ["with tags that are not lists", { tags: "h" as unknown as string[][] }, false],
])("an event %s is taken only when its author signed it", (_, change, taken) => {
  expect(signed_by_author({ ...signed, ...change })).toBe(taken);
});
