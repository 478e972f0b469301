import { expect, it } from "vitest";
import type { Event } from "../shared/nostr";
import { ChannelDirectory } from "./channels";

const group = "0f0e0d0c-0b0a-4908-8706-050403020100";
const other = "1f0e0d0c-0b0a-4908-8706-050403020100";
function metadata(id: string, created_at: number, tags: string[][]): Event {
  return { id: `${id}${created_at}`, kind: 39000, pubkey: "relay", created_at, tags: [["d", id], ...tags], content: "", sig: "" };
}

it("reads channels from the relay's newest group records, archived last and direct messages apart", () => {
  const directory = new ChannelDirectory();
  directory.add(metadata(group, 10, [["name", "general"], ["public"]]));
  directory.add(metadata(group, 5, [["name", "old name"]]));
  directory.add(metadata(other, 10, [["name", "attic"], ["private"], ["archived", "true"]]));
  directory.add(metadata("a3f1c2e4-0000-4000-8000-000000000001", 10, [["name", "dm"], ["t", "dm"], ["p", "aa"], ["p", "bb"]]));
  directory.add(metadata("NOT-A-UUID", 10, [["name", "stray"]]));
  expect(directory.channels().map((channel) => [channel.name, channel.visibility, channel.archived])).toEqual([
    ["general", "open", false],
    ["attic", "private", true],
  ]);
  expect(directory.direct_messages().map((channel) => channel.members)).toEqual([["aa", "bb"]]);
});

function member_list(id: string, created_at: number, members: string[]): Event {
  return { ...metadata(id, created_at, members.map((key) => ["p", key])), kind: 39002 };
}

it.each([
  ["after the description", [metadata(group, 10, [["name", "general"]]), member_list(group, 11, ["aa"])], ["aa"]],
  ["before the description", [member_list(group, 10, ["aa"]), metadata(group, 10, [["name", "general"]])], ["aa"]],
  ["before a newer description", [metadata(group, 5, []), member_list(group, 6, ["aa"]), metadata(group, 10, [])], ["aa"]],
  ["newest list winning", [metadata(group, 5, []), member_list(group, 8, ["aa", "bb"]), member_list(group, 7, ["aa"])], ["aa", "bb"]],
])("takes members from the relay's member list %s", (_, events, members) => {
  const directory = new ChannelDirectory();
  for (const event of events) directory.add(event);
  expect(directory.get(group)?.members).toEqual(members);
});
