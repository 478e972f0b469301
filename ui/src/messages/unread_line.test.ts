import { expect, it } from "vitest";
import { first_unread } from "./unread_line";
import type { Message } from "./timeline";

const message = (id: string, created_at: number, author = "them"): Message => ({
  id, author, created_at, text: id, mentions: [], attachments: [], projects: [], reactions: new Map(), replies: 0,
});
const list = [message("a", 10), message("b", 20, "me"), message("c", 30), message("d", 40)];

it.each([
  { name: "after the read time", read: 20, line: "c" },
  { name: "the person's own message after the read time is not new", read: 15, line: "c" },
  { name: "everything read", read: 40, line: undefined },
  { name: "never read", read: 0, line: undefined },
])("$name", ({ read, line }) => {
  expect(first_unread(list, read, "me")).toBe(line);
});
