// Where the line of unread messages goes when a channel is opened: above the first message of
// someone else after the person's read time. A channel never read has no line (all of it is new).
import type { Message } from "./timeline";

export function first_unread(messages: Message[], read_before: number, me: string): string | undefined {
  if (read_before <= 0) return undefined;
  return messages.find((message) => message.created_at > read_before && message.author !== me)?.id;
}
