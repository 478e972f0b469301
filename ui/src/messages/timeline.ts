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

function by_time(a: Message, b: Message): number {
  return a.created_at - b.created_at || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

export class Timeline {
  #seen = new Set<string>();
  #messages = new Map<string, Message>();
  #deleted = new Set<string>();
  #edits = new Map<string, Event[]>();
  #reactions: Event[] = [];
  // Who asked to delete each event, for reactions taken back by their own author.
  #deleters = new Map<string, Set<string>>();

  // True when the event was new to the timeline.
  add(event: Event): boolean {
    if (this.#seen.has(event.id)) return false;
    this.#seen.add(event.id);
    if (event.kind === kinds.chat) this.#add_chat(event);
    else if (event.kind === kinds.reaction) this.#add_reaction(event);
    else if (event.kind === kinds.deletion) this.#add_deletion(event);
    else return false;
    return true;
  }

  #add_chat(event: Event): void {
    const edited = marked_reference(event, "edit");
    if (edited) {
      this.#edits.set(edited, [...(this.#edits.get(edited) ?? []), event]);
      return;
    }
    if (this.#deleted.has(event.id)) return;
    const root = marked_reference(event, "root");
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

  // The channel's own messages, oldest first, newest at the bottom.
  messages(): Message[] {
    return [...this.#assemble().values()].filter((message) => !message.root).sort(by_time);
  }

  // A thread: its first message, then its replies in time order.
  thread(root: string): Message[] {
    const shown = this.#assemble();
    const first = shown.get(root);
    if (!first) return [];
    return [first, ...[...shown.values()].filter((message) => message.root === root).sort(by_time)];
  }

  newest_time(): number {
    let newest = 0;
    for (const message of this.#messages.values()) newest = Math.max(newest, message.created_at);
    return newest;
  }
}
