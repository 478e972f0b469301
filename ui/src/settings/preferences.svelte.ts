// The person's choices for this device, kept in page storage: light, dark or the desktop's; the
// size of the text; and which messages raise a desktop notification, for all communities and
// for each one.
import { page_store } from "../shared/page_storage";
import {
  level_in,
  read_notify_choices,
  write_notify_choices,
  type NotifyChoices,
  type NotifyLevel,
} from "./notification_rules";

export type ThemeChoice = "system" | "light" | "dark";
export type TextSize = "small" | "normal" | "large";

const theme_key = "zuvo.theme";
const text_size_key = "zuvo.text-size";

// The root size each choice sets, against the desktop's own; every size in the page follows it.
export const text_sizes: Record<TextSize, string> = { small: "87.5%", normal: "100%", large: "125%" };

function stored_theme(): ThemeChoice {
  const value = page_store().getItem(theme_key);
  return value === "light" || value === "dark" ? value : "system";
}

function stored_text_size(): TextSize {
  const value = page_store().getItem(text_size_key);
  return value === "small" || value === "large" ? value : "normal";
}

class Preferences {
  theme = $state<ThemeChoice>(stored_theme());
  text_size = $state<TextSize>(stored_text_size());
  notify = $state<NotifyChoices>(read_notify_choices(page_store()));
  desktop_dark = $state(false);

  constructor() {
    if (typeof matchMedia === "undefined") return;
    const query = matchMedia("(prefers-color-scheme: dark)");
    this.desktop_dark = query.matches;
    query.addEventListener("change", (event) => (this.desktop_dark = event.matches));
  }

  get resolved_theme(): "light" | "dark" {
    if (this.theme === "system") return this.desktop_dark ? "dark" : "light";
    return this.theme;
  }

  choose(theme: ThemeChoice): void {
    this.theme = theme;
    page_store().setItem(theme_key, theme);
  }

  choose_text_size(size: TextSize): void {
    this.text_size = size;
    page_store().setItem(text_size_key, size);
  }

  notify_level(community: string): NotifyLevel {
    return level_in(this.notify, community);
  }

  // A community's choice; "default" follows the one for all communities.
  choose_notify(level: NotifyLevel, community?: string, follow_all = false): void {
    const communities = { ...this.notify.communities };
    if (community === undefined) {
      this.notify = { everywhere: level, communities };
    } else {
      if (follow_all) delete communities[community];
      else communities[community] = level;
      this.notify = { everywhere: this.notify.everywhere, communities };
    }
    write_notify_choices(page_store(), this.notify);
  }
}

export const preferences = new Preferences();
