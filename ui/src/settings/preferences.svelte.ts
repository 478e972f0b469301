// The person's choices for this device: light, dark or the desktop's, kept in page storage.
export type ThemeChoice = "system" | "light" | "dark";

const storage_key = "zuvo.theme";

function stored_choice(): ThemeChoice {
  const value = typeof localStorage === "undefined" ? null : localStorage.getItem(storage_key);
  return value === "light" || value === "dark" ? value : "system";
}

class Preferences {
  theme = $state<ThemeChoice>(stored_choice());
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
    localStorage.setItem(storage_key, theme);
  }
}

export const preferences = new Preferences();
