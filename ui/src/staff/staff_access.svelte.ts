// Whether the signed-in person is on a community's staff: the relay must name a staff API
// (`relay_admin_discover`) and that API's probe must say so. Asked once per community.
import { failure_text } from "../commands/bridge";
import { staff_commands } from "./staff_commands";
import type { Probe, StaffContext } from "./staff_types";

export function staff_allowed(probe: Probe): boolean {
  return probe.canStaff === true;
}

class StaffAccess {
  contexts = $state<Record<string, StaffContext>>({});
  #asked = new Set<string>();

  context_of(relay: string): StaffContext | undefined {
    return this.contexts[relay];
  }

  async check(relay: string, signer: string): Promise<void> {
    const key = `${relay} ${signer}`;
    if (this.#asked.has(key)) return;
    this.#asked.add(key);
    try {
      const origin = await staff_commands.relay_admin_discover(relay);
      if (!origin) return;
      const context = { relay, origin, signer };
      const probe = await staff_commands.relay_admin_request<Probe>(context, { route: "probe" });
      if (probe.ok && staff_allowed(probe.value)) this.contexts = { ...this.contexts, [relay]: context };
    } catch (reason) {
      // A relay without a reachable staff API shows no console; the reason is not the person's.
      console.debug("staff access", relay, failure_text(reason));
    }
  }
}

export const staff_access = new StaffAccess();
