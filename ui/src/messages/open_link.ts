// Where a link in a message goes: never into the main page itself. A web address opens in the
// desktop's browser, or in the website pane when the person asks for that; a Zuvo link opens the
// community, channel or invitation it names; a mail address is copied, since the desktop's opener
// is given only web addresses.
import { commands } from "../commands/commands";
import { failure_text } from "../commands/bridge";
import { deep_links } from "../links/deep_links.svelte";
import { workspace } from "../communities/workspace.svelte";

// What to tell the person when the link did not simply open; empty when it did.
export async function open_link(address: string, in_pane: boolean): Promise<string> {
  if (/^zuvo:/i.test(address)) {
    deep_links.open(address);
    return "";
  }
  if (/^mailto:/i.test(address)) {
    const mail = decodeURIComponent(address.slice("mailto:".length).split("?")[0]);
    try {
      await navigator.clipboard.writeText(mail);
      return `Copied ${mail}`;
    } catch {
      return `Write to ${mail}`;
    }
  }
  if (!/^https?:\/\//i.test(address)) return "";
  if (in_pane) {
    workspace.website = address;
    return "";
  }
  try {
    await commands.shell_open_url(address);
    return "";
  } catch (failure) {
    return `The link did not open: ${failure_text(failure)}`;
  }
}
