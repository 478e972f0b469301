// One community of the person: its relay link, its channels and direct messages, people's names,
// and what is unread in each channel according to the person's read state.
import { commands, type Community } from "../commands/commands";
import { Profiles } from "../messages/profiles.svelte";
import { kinds, marked_reference, now_seconds, tag_value, tag_values, type Event } from "../shared/nostr";
import { page_store, read_json, write_json } from "../shared/page_storage";
import { CopyLater, offline_copy } from "../shared/offline_copy";
import type { CommunityAddress } from "./addresses";
import { ChannelDirectory, type Channel } from "./channels";
import {
  merge_contexts,
  read_contexts,
  read_state_d_tag,
  read_state_slot,
  unread_by_channel,
  type SeenMessage,
  type Unread,
} from "./read_state";
import { read_relay_document } from "./discovery";
import { RelayLink, type ConnectionState } from "./relay_link";
import { Reminders } from "../reminders/reminders.svelte";
import { publish_signed } from "../messages/publish";
import { move_to_section, no_sections, read_sections, sections_key, type SectionsPayload } from "./sidebar_sections";
import { raise_notice } from "../notifications/desktop_notice";
import { preferences } from "../settings/preferences.svelte";
import { should_notify } from "../settings/notification_rules";

// How far back, and over how many of the newest messages, the sidebar looks for unread ones: each
// message's signature is checked, so the look stays bounded on a busy community.
const unread_window_seconds = 14 * 24 * 3600;
const unread_message_limit = 2000;
const read_publish_delay_ms = 800;

function device_id(): string {
  const store = page_store();
  let id = read_json<string>(store, "zuvo.device", "");
  if (!id) {
    id = crypto.randomUUID();
    write_json(store, "zuvo.device", id);
  }
  return id;
}

export class CommunityState {
  readonly origin: string;
  readonly host: string;
  // The account's name for it, else its relay document's, else its host.
  name = $state("");
  readonly #named_by_account: boolean;
  readonly link: RelayLink;
  readonly profiles: Profiles;
  readonly reminders: Reminders;
  readonly me: string;
  connection = $state<ConnectionState>("connecting");
  channels = $state<Channel[]>([]);
  direct_messages = $state<Channel[]>([]);
  read = $state<Record<string, number>>({});
  sections = $state.raw<SectionsPayload>(no_sections);
  #sections_time = 0;
  // Recent messages of every channel, kept outside the reactive state and counted once per batch.
  #seen: SeenMessage[] = [];
  #seen_version = $state(0);
  #flush_scheduled = false;
  unread = $derived.by<Record<string, Unread>>(() => {
    void this.#seen_version;
    return unread_by_channel(this.#seen, this.read, this.me);
  });
  #directory = new ChannelDirectory();
  #publish_timer: ReturnType<typeof setTimeout> | undefined;
  #closers: (() => void)[] = [];
  #unread_closer: (() => void) | undefined;
  // Ids already counted: a reconnecting subscription asks again from the last second it saw.
  #seen_ids = new Set<string>();
  // Messages newer than the page's start are arrivals that may raise a notice, once each.
  readonly #started_at = now_seconds();
  #noticed = new Set<string>();
  // Opens a message a notice was about: its channel, and its thread when it is a reply.
  open_message: (channel: string, root: string | undefined) => void = () => undefined;
  // Channel records arrive one by one; the unread subscription is reopened once they pause.
  #rewatch_timer: ReturnType<typeof setTimeout> | undefined;

  async #read_name(): Promise<void> {
    const answer = await commands.relay_http(this.origin, "GET", "/").catch(() => undefined);
    const document = answer && answer.status === 200 ? read_relay_document(answer.body, this.host) : undefined;
    if (document?.name) this.name = document.name;
  }

  constructor(community: Community, address: CommunityAddress, me: string) {
    this.origin = address.origin;
    this.host = community.host;
    this.name = community.name?.trim() || community.host;
    this.#named_by_account = !!community.name?.trim();
    this.me = me;
    this.link = new RelayLink(address.origin, address.websocket);
    this.link.onstate = (state) => (this.connection = state);
    this.profiles = new Profiles(this.link);
    this.reminders = new Reminders(address.origin, this.name);
  }

  start(): void {
    if (!this.#named_by_account) void this.#read_name();
    this.reminders.start(this.link, this.me);
    // The channels as last seen, until the relay answers (or while it cannot be reached).
    const copy_place = `${this.origin} channels`;
    for (const event of offline_copy(page_store()).events(copy_place)) this.#add_group_record(event);
    const records = new CopyLater(copy_place);
    this.#closers.push(
      this.link.subscribe([{ kinds: [kinds.group_metadata, kinds.group_members] }], {
        onevent: (event) => {
          if (!this.#add_group_record(event)) return;
          records.add(event);
        },
      }),
      this.link.subscribe([{ kinds: [30078], authors: [this.me], "#d": [read_state_d_tag] }], {
        onevent: (event) => void this.#add_read_state(event),
      }),
      this.link.subscribe([{ kinds: [30078], authors: [this.me], "#d": [sections_key] }], {
        onevent: (event) => void this.#add_sections(event),
      }),
    );
  }

  stop(): void {
    for (const close of this.#closers) close();
    this.reminders.stop();
    clearTimeout(this.#rewatch_timer);
    this.#unread_closer?.();
    this.link.close();
  }

  channel(id: string): Channel | undefined {
    return this.#directory.get(id);
  }

  // True when the record changed what the community's channels are.
  #add_group_record(event: Event): boolean {
    if (!this.#directory.add(event)) return false;
    const before = this.channels.length + this.direct_messages.length;
    this.channels = this.#directory.channels();
    this.direct_messages = this.#directory.direct_messages();
    this.profiles.ask(this.direct_messages.flatMap((channel) => channel.members));
    if (this.channels.length + this.direct_messages.length !== before) {
      clearTimeout(this.#rewatch_timer);
      this.#rewatch_timer = setTimeout(() => this.#watch_unread(), 200);
    }
    return true;
  }

  // One subscription over every channel's recent messages feeds the unread badges.
  #watch_unread(): void {
    this.#unread_closer?.();
    const ids = [...this.channels, ...this.direct_messages].map((channel) => channel.id);
    if (ids.length === 0) return;
    this.#seen = [];
    this.#seen_ids.clear();
    this.#schedule_flush();
    this.#unread_closer = this.link.subscribe(
      [{ kinds: [kinds.chat], "#h": ids, since: now_seconds() - unread_window_seconds, limit: unread_message_limit }],
      {
        onevent: (event) => {
          const channel = tag_value(event, "h");
          if (!channel || this.#seen_ids.has(event.id)) return;
          this.#seen_ids.add(event.id);
          this.#seen.push({ channel, author: event.pubkey, created_at: event.created_at, mentions: tag_values(event, "p") });
          this.#schedule_flush();
          this.#notice(event, channel);
        },
      },
    );
  }

  // A message from someone else arriving while the window is in the background raises a desktop
  // notice when the person's choice for this community asks for it.
  #notice(event: Event, channel_id: string): void {
    if (event.pubkey === this.me || event.created_at < this.#started_at || this.#noticed.has(event.id)) return;
    if (typeof document !== "undefined" && document.hasFocus()) return;
    const channel = this.#directory.get(channel_id);
    if (!channel) return;
    const mentions_me = tag_values(event, "p").includes(this.me);
    if (!should_notify(preferences.notify_level(this.origin), { mentions_me, direct: channel.direct })) return;
    this.#noticed.add(event.id);
    const author = this.profiles.name_of(event.pubkey);
    const title = channel.direct ? `${author} (direct message)` : `${author} in #${channel.name}`;
    const root = marked_reference(event, "root");
    raise_notice(title, event.content, () => this.open_message(channel_id, root)).catch((failure) =>
      console.warn("A notification was not shown:", failure),
    );
  }

  #schedule_flush(): void {
    if (this.#flush_scheduled) return;
    this.#flush_scheduled = true;
    setTimeout(() => {
      this.#flush_scheduled = false;
      this.#seen_version += 1;
    }, 100);
  }

  async #add_read_state(event: Event): Promise<void> {
    try {
      const entries = await commands.relay_decode_read_state(this.origin, [event]);
      this.read = merge_contexts(this.read, ...entries.map((entry) => read_contexts(entry.blob)));
    } catch (failure) {
      console.warn("A read-state record could not be opened:", failure);
    }
  }

  async #add_sections(event: Event): Promise<void> {
    if (event.created_at < this.#sections_time) return;
    try {
      const decoded = await commands.relay_decode_sidebar([event]);
      this.#sections_time = event.created_at;
      this.sections = read_sections(decoded);
    } catch (failure) {
      console.warn("The sidebar sections could not be opened:", failure);
    }
  }

  // Moves a channel into a section of the person's sidebar, on every device of theirs.
  async move_to_section(channel: string, section_name: string | null): Promise<void> {
    const payload = move_to_section(this.sections, channel, section_name);
    const created_at = now_seconds();
    const signed = await commands.relay_sign_sidebar(sections_key, payload, created_at);
    await publish_signed(this.origin, signed);
    this.#sections_time = created_at;
    this.sections = payload;
  }

  mark_read(channel: string, time: number): void {
    if ((this.read[channel] ?? 0) >= time) return;
    this.read = { ...this.read, [channel]: time };
    this.#publish_read_state();
  }

  mark_all_read(): void {
    const newest: Record<string, number> = {};
    for (const message of this.#seen) newest[message.channel] = Math.max(newest[message.channel] ?? 0, message.created_at);
    this.read = merge_contexts(this.read, newest);
    this.#publish_read_state();
  }

  #publish_read_state(): void {
    clearTimeout(this.#publish_timer);
    this.#publish_timer = setTimeout(async () => {
      try {
        const blob = { v: 1, client_id: device_id(), contexts: this.read };
        const signed = await commands.relay_sign_read_state(this.origin, { slot: read_state_slot, createdAt: now_seconds(), blob });
        await commands.relay_publish_read_state(this.origin, signed);
      } catch (failure) {
        console.warn("The read state could not be saved:", failure);
      }
    }, read_publish_delay_ms);
  }
}
