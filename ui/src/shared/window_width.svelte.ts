// Whether the window is narrow: below about 1000 pixels the sidebar folds into a button and the
// channel header's actions into a menu.
class WindowWidth {
  narrow = $state(false);

  constructor() {
    const query = matchMedia("(max-width: 999px)");
    this.narrow = query.matches;
    query.addEventListener("change", (event) => (this.narrow = event.matches));
  }
}

export const window_width = new WindowWidth();
