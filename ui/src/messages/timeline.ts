// One channel's messages as the relay's events make them: chat messages in time order, replies
// gathered under their thread's first message, reactions counted per emoji, edits replacing the
// text, and deletions by the author removing the message.
import { kinds, marked_reference, tag_value, tag_values, type Event } from "../shared/nostr";
import { attachments_of, type Attachment } from "../attachments/attachment";
import { project_references } from "../projects/project_records";

export interface Message {
  id: string;
  author: string;
  created_at: number;
  text: string;
  // The text as first sent, once it has been edited.
  original?: string;
  root?: string;
  mentions: string[];
  attachments: Attachment[];
  // The repositories the message refers to, by coordinate.
  projects: string[];
  // Per emoji, who reacted with it and the event that says so.
  reactions: Map<string, Map<string, string>>;
  replies: number;
}

// How the page learned an event: live as it happened, or in a page of stored events.
export type Learned = "live" | "page";

function by_id(a: { id: string }, b: { id: string }): number {
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

// Where a message goes among those of its second: after the one of them it refers to (`depth`
// steps after it), otherwise at the place the page learned it.
interface Place {
  message: Message;
  sequence: number;
  depth: number;
}

function by_place(a: Place, b: Place): number {
  return (
    a.message.created_at - b.message.created_at ||
    a.sequence - b.sequence ||
    a.depth - b.depth ||
    by_id(a.message, b.message)
  );
}

export class Timeline {
  #seen = new Set<string>();
  #messages = new Map<string, Message>();
  #deleted = new Set<string>();
  #edits = new Map<string, Event[]>();
  #reactions: Event[] = [];
  // Who asked to delete each event, for reactions taken back by their own author.
  #deleters = new Map<string, Set<string>>();
  // The order the page learned the events in, which orders those of one second (their time has
  // no finer grain, and the order a relay gives stored events is its own): live events count up
  // as they arrive; pages of history, which come newest first, count down, so that each reads
  // reversed and older pages go before what was had.
  #sequence = new Map<string, number>();
  #live = 0;
  #paged = 0;
  // The events each message refers to.
  #references = new Map<string, string[]>();

  // True when the event was new to the timeline.
  add(event: Event, learned: Learned = "live"): boolean {
    if (this.#seen.has(event.id)) return false;
    this.#seen.add(event.id);
    this.#sequence.set(event.id, learned === "live" ? ++this.#live : --this.#paged);
    if (event.kind === kinds.chat) this.#add_chat(event);
    else if (event.kind === kinds.reaction) this.#add_reaction(event);
    else if (event.kind === kinds.deletion) this.#add_deletion(event);
    else return false;
    return true;
  }

  // A place after everything learned so far, for a message the person sends now.
  reserve(): number {
    return ++this.#live;
  }

  // The person's own message goes where it was sent, whenever its event arrives.
  place(id: string, sequence: number): void {
    this.#sequence.set(id, sequence);
  }

  // Of two events of one second, the one learned later first (negative), as the page's copy keeps
  // them newest first: read back as a page, they come in the same order again.
  learned_later_first(a: Event, b: Event): number {
    return (this.#sequence.get(b.id) ?? 0) - (this.#sequence.get(a.id) ?? 0) || by_id(a, b);
  }

  #add_chat(event: Event): void {
    const edited = marked_reference(event, "edit");
    if (edited) {
      this.#edits.set(edited, [...(this.#edits.get(edited) ?? []), event]);
      return;
    }
    if (this.#deleted.has(event.id)) return;
    const root = marked_reference(event, "root");
    this.#references.set(event.id, tag_values(event, "e"));
    this.#messages.set(event.id, {
      id: event.id,
      author: event.pubkey,
      created_at: event.created_at,
      text: event.content,
      root,
      mentions: tag_values(event, "p"),
      attachments: attachments_of(event),
      projects: project_references(event),
      reactions: new Map(),
      replies: 0,
    });
  }

  #add_reaction(event: Event): void {
    if (tag_value(event, "e")) this.#reactions.push(event);
  }

  #add_deletion(event: Event): void {
    for (const target of tag_values(event, "e")) {
      this.#deleters.set(target, (this.#deleters.get(target) ?? new Set<string>()).add(event.pubkey));
      const message = this.#messages.get(target);
      if (message && message.author !== event.pubkey) continue;
      this.#deleted.add(target);
      this.#messages.delete(target);
    }
  }

  // The message as it reads now: its newest edit by its own author, its reactions and replies.
  #present(message: Message): Message {
    const edits = (this.#edits.get(message.id) ?? []).filter((edit) => edit.pubkey === message.author);
    const newest = edits.reduce<Event | undefined>((best, edit) => (!best || edit.created_at > best.created_at ? edit : best), undefined);
    const edit = newest ? { text: newest.content, original: message.text } : {};
    return { ...message, ...edit, reactions: new Map(), replies: 0 };
  }

  #assemble(): Map<string, Message> {
    const shown = new Map<string, Message>();
    for (const message of this.#messages.values()) shown.set(message.id, this.#present(message));
    for (const message of shown.values()) {
      const root = message.root ? shown.get(message.root) : undefined;
      if (root) root.replies += 1;
    }
    for (const reaction of this.#reactions) {
      const target = shown.get(tag_value(reaction, "e")!);
      if (!target || this.#deleters.get(reaction.id)?.has(reaction.pubkey)) continue;
      const emoji = reaction.content === "+" || reaction.content === "" ? "👍" : reaction.content;
      const people = target.reactions.get(emoji) ?? new Map<string, string>();
      people.set(reaction.pubkey, reaction.id);
      target.reactions.set(emoji, people);
    }
    return shown;
  }

  // Time order; within one second a message goes after one it refers to (a reply after what it
  // answers), and otherwise where the page learned it.
  #in_order(list: Message[]): Message[] {
    const listed = new Map(list.map((message) => [message.id, message]));
    const places = new Map<string, Place>();
    const place_of = (message: Message): Place => {
      const known = places.get(message.id);
      if (known) return known;
      const place: Place = { message, sequence: this.#sequence.get(message.id) ?? 0, depth: 0 };
      places.set(message.id, place);
      for (const id of this.#references.get(message.id) ?? []) {
        const target = listed.get(id);
        if (!target || target === message || target.created_at !== message.created_at) continue;
        const after = place_of(target);
        if (after.sequence > place.sequence || (after.sequence === place.sequence && after.depth >= place.depth)) {
          place.sequence = after.sequence;
          place.depth = after.depth + 1;
        }
      }
      return place;
    };
    return list
      .map(place_of)
      .sort(by_place)
      .map((place) => place.message);
  }

  // The channel's own messages, oldest first, newest at the bottom.
  messages(): Message[] {
    return this.#in_order([...this.#assemble().values()].filter((message) => !message.root));
  }

  // A thread: its first message, then its replies in time order.
  thread(root: string): Message[] {
    const shown = this.#assemble();
    const first = shown.get(root);
    if (!first) return [];
    return [first, ...this.#in_order([...shown.values()].filter((message) => message.root === root))];
  }

  newest_time(): number {
    let newest = 0;
    for (const message of this.#messages.values()) newest = Math.max(newest, message.created_at);
    return newest;
  }
}
