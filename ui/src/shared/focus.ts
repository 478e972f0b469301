// The window's Tab order and areas. A group marked `data-single-stop` (the message list) is one Tab
// stop: its own controls are reached from inside it, never by the Tab that passes it by.

const focusable =
  "a[href], button, input:not([type=hidden]), select, textarea, iframe, summary, [tabindex], [contenteditable=''], [contenteditable=true]";

function shown(element: HTMLElement): boolean {
  return element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden";
}

function passed_by(element: HTMLElement, root: ParentNode): boolean {
  const group = element.parentElement?.closest("[data-single-stop]");
  return !!group && group !== root && root.contains(group);
}

// The elements Tab visits inside `root`, in document order.
export function tab_stops(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(focusable)].filter(
    (element) =>
      element.tabIndex >= 0 && !(element as HTMLButtonElement).disabled && !element.closest("[inert]") && shown(element) && !passed_by(element, root),
  );
}

// The stop after (or before) `from`, round the end of the window: nothing is a dead end.
export function stop_after(from: Element | null, backwards: boolean, root: ParentNode = document): HTMLElement | undefined {
  const stops = tab_stops(root);
  if (stops.length === 0) return undefined;
  if (!from || from === document.body) return backwards ? stops[stops.length - 1] : stops[0];
  const at = stops.findIndex((stop) => stop === from || stop.contains(from));
  if (at >= 0) return stops[(at + (backwards ? stops.length - 1 : 1)) % stops.length];
  // `from` is no stop (a row of the list, say): the first stop that follows it, or precedes it.
  const following = stops.findIndex((stop) => !!(from.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_FOLLOWING));
  if (backwards) return stops[(following < 0 ? stops.length : following) - 1] ?? stops[stops.length - 1];
  return stops[following < 0 ? 0 : following];
}

// The areas F6 moves between, in the order they appear.
export function areas(): HTMLElement[] {
  // An area laid out by its children alone (display: contents) has no box of its own.
  return [...document.querySelectorAll<HTMLElement>("[data-area]")].filter((area) => shown(area) || [...area.children].some((child) => shown(child as HTMLElement)));
}

// Focus into the next (or previous) area: at what is current there (the open channel, say), else at
// its first stop.
export function step_area(backwards: boolean): boolean {
  const all = areas();
  if (all.length === 0) return false;
  const active = document.activeElement;
  const at = all.findIndex((area) => !!active && area.contains(active));
  const next = at < 0 ? (backwards ? all.length - 1 : 0) : (at + (backwards ? all.length - 1 : 1)) % all.length;
  const area = all[next];
  const stops = tab_stops(area);
  const target = stops.find((stop) => stop.hasAttribute("aria-current")) ?? stops[0];
  target?.focus();
  return !!target;
}

// Tab or Shift+Tab alone. WebKitGTK names Shift+Tab's key (GTK's left tab) "Unidentified", with
// the Tab key's code.
export function tab_pressed(event: KeyboardEvent): boolean {
  const tab = event.key === "Tab" || (event.key === "Unidentified" && (event.code === "Tab" || event.keyCode === 9));
  return tab && !event.ctrlKey && !event.altKey && !event.metaKey;
}
