// What a person can do with a message shown in a list; a list leaves out what it does not offer.
import type { Message } from "./timeline";

export interface MessageActions {
  react(message: Message, emoji: string): void;
  remove(message: Message): void;
  edit(message: Message, text: string): void;
  thread?(message: Message): void;
  remind?(message: Message): void;
  open_project?(coordinate: string): void;
}
