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
