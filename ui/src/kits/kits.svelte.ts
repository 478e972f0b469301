// The person's channel kits in one community: a new kit is checked and sealed by the core
// (`relay_kit_prepare`), its event signed (`relay_kit_sign`) and posted to the relay; the
// person's kit events are read back from the relay and opened by the core (`relay_kit_decode`).
import { failure_text } from "../commands/bridge";
import type { SignedEvent } from "../commands/commands";
import type { RelayLink } from "../communities/relay_link";
import { publish_signed } from "../messages/publish";
import { now_seconds, type Event } from "../shared/nostr";
import { kit_commands } from "./kit_commands";
import { channel_kit_recipes, in_batches, kit_event, kit_kind, kit_summary, newest_by_address, type KitRecord, type KitSummary } from "./kit_records";

export type KitStep = "idle" | "preparing" | "signing" | "publishing" | "saved";

export class KitShelf {
  kits = $state<KitSummary[]>([]);
  reading = $state(false);
  step = $state<KitStep>("idle");
  sealed_length = $state(0);
  signed = $state<SignedEvent | null>(null);
  failure = $state("");

  constructor(
    private readonly community: string,
    private readonly me: string,
    private readonly link: RelayLink,
  ) {}

  async save(record: KitRecord): Promise<void> {
    this.failure = "";
    this.signed = null;
    try {
      this.step = "preparing";
      const sealed = await kit_commands.relay_kit_prepare(this.community, record);
      this.sealed_length = sealed.length;
      this.step = "signing";
      const signed = await kit_commands.relay_kit_sign(this.community, kit_event(record, sealed, now_seconds()));
      this.signed = signed;
      this.step = "publishing";
      await publish_signed(this.community, signed);
      this.step = "saved";
    } catch (reason) {
      this.failure = failure_text(reason);
      this.step = "idle";
      return;
    }
    await this.read();
  }

  // Reads the person's kit events up to the relay's end of stored events, keeps the newest of
  // each address and has the core open them, sixteen at a time.
  async read(): Promise<void> {
    this.reading = true;
    this.failure = "";
    try {
      const events = newest_by_address(await this.#stored());
      const kits: KitSummary[] = [];
      for (const batch of in_batches(events)) {
        const opened = await kit_commands.relay_kit_decode(this.community, batch as unknown as SignedEvent[]);
        for (const entry of opened) {
          const summary = kit_summary(entry.eventId, entry.record);
          if (summary && !summary.deleted) kits.push(summary);
        }
      }
      this.kits = kits.sort((a, b) => a.name.localeCompare(b.name));
    } catch (reason) {
      this.failure = failure_text(reason);
    } finally {
      this.reading = false;
    }
  }

  #stored(): Promise<Event[]> {
    return new Promise((resolve) => {
      const events: Event[] = [];
      let close = () => {};
      const timer = setTimeout(() => finish(), 10000);
      const finish = () => {
        clearTimeout(timer);
        close();
        resolve(events);
      };
      close = this.link.subscribe([{ kinds: [kit_kind], authors: [this.me], "#t": channel_kit_recipes }], {
        onevent: (event) => events.push(event),
        oneose: finish,
      });
    });
  }
}
