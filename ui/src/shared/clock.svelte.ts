// The desktop's hour cycle, asked once.
import { commands, type HourCycle } from "../commands/commands";
import { time_formatter } from "./time";

class Clock {
  formatter = $state(time_formatter(null));

  load(): void {
    commands
      .system_hour_cycle()
      .then((cycle: HourCycle | null) => (this.formatter = time_formatter(cycle)))
      .catch(() => undefined);
  }

  time(seconds: number): string {
    return this.formatter.format(new Date(seconds * 1000));
  }
}

export const clock = new Clock();
