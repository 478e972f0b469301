// The channel kit commands: seal a record to the person, sign its event, open the person's own.
import { call } from "../commands/bridge";
import type { EventTemplate, SignedEvent } from "../commands/commands";
import type { KitRecord } from "./kit_records";

export interface KitDecoded {
  eventId: string;
  record: unknown;
}

export const kit_commands = {
  relay_kit_prepare: (community: string, record: KitRecord) => call<string>("relay_kit_prepare", { community, record }),
  relay_kit_sign: (community: string, event: EventTemplate) => call<SignedEvent>("relay_kit_sign", { community, event }),
  relay_kit_decode: (community: string, events: SignedEvent[]) => call<KitDecoded[]>("relay_kit_decode", { community, events }),
};
