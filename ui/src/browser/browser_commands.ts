// The core's child web views, which show a website over the page, with their records.
import { call } from "../commands/bridge";

// Where the view sits, in CSS pixels from the top-left corner of the page.
export interface BrowserBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface BrowserStatus {
  url: string;
  title: string;
  loading: boolean;
  error: string | null;
}

// The one status error that leaves the page in view: the core's own text for a refused download.
export const download_refused_text = "Downloads are not supported in Zuvo Browser";

// A load that ended without a page: the view steps aside and the pane says why.
export function load_failure(status: BrowserStatus | null): string | null {
  if (!status || status.loading || !status.error || status.error === download_refused_text) return null;
  return status.error;
}

export type BrowserAction = "back" | "forward" | "reload";

export const browser_commands = {
  browser_attach: (url: string, bounds: BrowserBounds) => call<string>("browser_attach", { url, bounds, storage: null }),
  browser_detach: (sessionId: string) => call<null>("browser_detach", { sessionId }),
  browser_navigate: (sessionId: string, url: string) => call<null>("browser_navigate", { sessionId, url }),
  browser_action: (sessionId: string, action: BrowserAction) => call<null>("browser_action", { sessionId, action }),
  browser_status: (sessionId: string) => call<BrowserStatus>("browser_status", { sessionId }),
  browser_set_bounds: (sessionId: string, bounds: BrowserBounds, visible: boolean) =>
    call<null>("browser_set_bounds", { sessionId, bounds, visible }),
};
