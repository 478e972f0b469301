// The relays' events are checked by libsecp256k1 compiled to WebAssembly. A channel's history of
// hundreds of events is then checked in milliseconds and leaves nothing for the collector, where
// the same checks in JavaScript's big integers held the page's heap hundreds of megabytes higher
// for seconds after each burst.
import { setNostrWasm, validateEvent, verifyEvent } from "nostr-tools/wasm";
import type { Event } from "./nostr";

let loaded: Promise<void> | undefined;

// Resolves once events can be checked; the first call loads and compiles the checker, which is
// kept out of the page's first script so that the window draws without waiting for it.
export function signature_checks_ready(): Promise<void> {
  loaded ??= import("nostr-wasm").then(({ initNostrWasm }) => initNostrWasm()).then(setNostrWasm);
  return loaded;
}

// The checker reads hex leniently ("0g" reads as "00"), so the fields are held to their exact form
// first: one event must not come in under a second spelling of its id.
const id_form = /^[0-9a-f]{64}$/;
const signature_form = /^[0-9a-f]{128}$/;

// True when the event is well formed, its id is the hash of its contents and its author signed it.
export function signed_by_author(event: Event): boolean {
  return validateEvent(event) && id_form.test(event.id) && signature_form.test(event.sig) && verifyEvent(event);
}
