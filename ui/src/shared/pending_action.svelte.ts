// A form's one action at a time: busy while it runs, and the failure's text when it fails.
import { failure_text } from "../commands/bridge";

export class PendingAction {
  busy = $state(false);
  failure = $state("");

  async run(action: () => Promise<void>): Promise<void> {
    this.busy = true;
    this.failure = "";
    try {
      await action();
    } catch (reason) {
      this.failure = failure_text(reason);
    } finally {
      this.busy = false;
    }
  }
}
