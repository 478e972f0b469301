// Which Zuvo this is, as the window shell tells it; shown on the sign-in card and in settings.
import { commands } from "../commands/commands";

class Version {
  text = $state("");

  load(): void {
    commands
      .shell_version()
      .then((version) => (this.text = `Version ${version}`))
      .catch(() => (this.text = ""));
  }
}

export const version = new Version();
