// The conversation a terminal opens from, in the form its shell's environment carries.
import { npubEncode } from "nostr-tools/nip19";
import type { CommunityState } from "../communities/community.svelte";
import { community_address } from "../communities/addresses";
import type { TerminalContext } from "./terminal_commands";

const thread_id = /^[0-9a-f]{64}$/i;

export function terminal_context(
  community: Pick<CommunityState, "origin" | "me">,
  channel_id: string,
  channel_name: string,
  thread_root: string | null,
): TerminalContext {
  const context: TerminalContext = {
    channelId: channel_id,
    channelName: channel_name,
    npub: npubEncode(community.me),
    relayUrl: community_address(community.origin)?.websocket ?? "",
  };
  if (thread_root && thread_id.test(thread_root)) context.threadId = thread_root;
  return context;
}
