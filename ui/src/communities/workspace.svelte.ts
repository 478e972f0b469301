// The signed-in window: the person's communities, the one shown, and its open channel.
import { session } from "../signin/session.svelte";
import { commands, type Community } from "../commands/commands";
import { page_store, read_json, write_json } from "../shared/page_storage";
import { community_address } from "./addresses";
import { CommunityState } from "./community.svelte";
import { next_unread } from "./unread_order";

const place_key = "zuvo.place";
// Communities added on this device by their address, beside those the account lists.
const added_key = "zuvo.communities";

interface Place {
  community: string;
  channel: string | null;
}

class Workspace {
  communities = $state<CommunityState[]>([]);
  current = $state<CommunityState | null>(null);
  channel_id = $state<string | null>(null);
  thread_root = $state<string | null>(null);
  // A project of the current community shown in place of a channel, and a website shown in the
  // window over either (an empty address: the address bar waits for one).
  project = $state<{ owner: string; dtag: string } | null>(null);
  website = $state<string | null>(null);
  total_unread = $derived(
    this.communities.reduce(
      (sum, community) => sum + Object.values(community.unread).reduce((count, entry) => count + entry.count, 0),
      0,
    ),
  );

  // The taskbar badge only says whether anything is unread, so it follows this, not the count.
  any_unread = $derived(this.total_unread > 0);

  open(): void {
    const me = session.public_key ?? "";
    const listed = [...(session.signed?.communities ?? []), ...read_json<Community[]>(page_store(), added_key, [])];
    this.communities = [];
    for (const community of listed) this.#join(community, me);
    const place = read_json<Place | null>(page_store(), place_key, null);
    this.current = this.communities.find((community) => community.host === place?.community) ?? this.communities[0] ?? null;
    this.channel_id = place && this.current?.host === place.community ? place.channel : null;
  }

  #join(community: Community, me: string): CommunityState | undefined {
    const address = community_address(community.relay_url || community.host);
    if (!address || this.communities.some((known) => known.origin === address.origin)) return undefined;
    const state = new CommunityState(community, address, me);
    state.open_message = (channel, root) => {
      this.choose_channel(channel, state);
      this.thread_root = root ?? null;
    };
    this.communities = [...this.communities, state];
    state.start();
    return state;
  }

  add_community(community: Community): void {
    const state = this.#join(community, session.public_key ?? "");
    if (!state) return;
    write_json(page_store(), added_key, [...read_json<Community[]>(page_store(), added_key, []), community]);
    this.choose_community(state);
  }

  close(): void {
    for (const community of this.communities) community.stop();
    this.communities = [];
    this.current = null;
    this.channel_id = null;
  }

  choose_community(community: CommunityState): void {
    this.current = community;
    this.channel_id = null;
    this.thread_root = null;
    this.project = null;
    this.website = null;
    this.#remember();
  }

  choose_channel(id: string, community: CommunityState | null = this.current): void {
    if (community && community !== this.current) this.current = community;
    this.channel_id = id;
    this.thread_root = null;
    this.project = null;
    this.website = null;
    this.#remember();
  }

  open_project(owner: string, dtag: string): void {
    this.project = { owner, dtag };
    this.website = null;
  }

  // The community a link names by its host, opened; false when the person is not in it.
  open_community_of(host: string): boolean {
    const community = this.communities.find((known) => known.host.toLowerCase() === host);
    if (community) this.choose_community(community);
    return !!community;
  }

  open_channel_of(host: string, channel: string): boolean {
    const community = this.communities.find((known) => known.host.toLowerCase() === host);
    if (community) this.choose_channel(channel, community);
    return !!community;
  }

  // The channels with unread messages, in sidebar order, for the next/previous unread keys.
  step_unread(direction: 1 | -1): void {
    const community = this.current;
    if (!community) return;
    const order = [...community.channels, ...community.direct_messages].map((channel) => channel.id);
    const unread = new Set(order.filter((id) => (community.unread[id]?.count ?? 0) > 0));
    const next = next_unread(order, unread, this.channel_id, direction);
    if (next) this.choose_channel(next);
  }

  #remember(): void {
    write_json(page_store(), place_key, { community: this.current?.host ?? "", channel: this.channel_id });
  }

  badge(): void {
    commands.unread_indicator_set(this.any_unread).catch(() => undefined);
  }
}

export const workspace = new Workspace();
