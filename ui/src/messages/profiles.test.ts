import { expect, it } from "vitest";
import type { Event } from "../shared/nostr";
import { profile_name, short_key } from "./profiles.svelte";

const profile = (content: string) => ({ kind: 0, content, tags: [], pubkey: "p", id: "i", sig: "", created_at: 1 }) as Event;

it.each([
  ['{"display_name":"Ada Lovelace","name":"ada"}', "Ada Lovelace"],
  ['{"display_name":"  ","name":" ada "}', "ada"],
  ['{"name":42}', undefined],
  ["not json", undefined],
])("names the profile %j as %j", (content, name) => {
  expect(profile_name(profile(content))).toBe(name);
});

it("shows a person without a profile by the start of their key", () => {
  expect(short_key("0c8225ad6f57a827a867a5cae74546bd")).toBe("0c8225ad…");
});
