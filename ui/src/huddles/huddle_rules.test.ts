import { describe, expect, it } from "vitest";
import { announced_room, apply_update, huddle_view, new_huddle, video_access } from "./huddle_rules";
import { diagnostic_text } from "./huddle_view";
import { devices_of, stored_choice, store_choice } from "./audio_devices";
import { memory_store } from "../shared/page_storage";

const me = "a".repeat(64);
const robin = "b".repeat(64);
const room = "0b6f3c2e-4d1a-4c8e-9f00-123456789abc";

describe("a huddle's state", () => {
  it("follows the session from connecting through roster changes to its end", () => {
    let state = new_huddle("id", "Huddle in #general", null);
    expect(state.phase).toBe("connecting");
    state = apply_update(state, { type: "connected", room, participants: [me] });
    expect(state).toMatchObject({ phase: "connected", room, participants: [me] });
    state = apply_update(state, { type: "participants", participants: [me, robin] });
    expect(state.participants).toEqual([me, robin]);
    state = apply_update(state, { type: "presence", connected: false });
    expect(state.phase).toBe("connecting");
    state = apply_update(state, { type: "presence", connected: true });
    expect(state).toMatchObject({ phase: "connected", error: null });
    state = apply_update(state, { type: "ended", error: "Huddle cancelled" });
    expect(state).toMatchObject({ ended: true, error: "Huddle cancelled" });
  });

  it("names the people of the view and marks the person's own row", () => {
    const state = apply_update(new_huddle("id", "t", null), { type: "connected", room, participants: [me, robin] });
    const view = huddle_view({ ...state, muted: true }, {
      me,
      name_of: (key) => (key === robin ? "Robin" : "Demo Person"),
      dark: false,
      audio: null,
      video: null,
      command: null,
    });
    expect(view.participants.map((person) => [person.name, person.own])).toEqual([["Demo Person", true], ["Robin", false]]);
    expect(view).toMatchObject({ id: "id", phase: "connected", muted: true, level: 0, discussion: null, discussionOpen: false });
  });
});

describe("announced_room", () => {
  const now = 1_800_000_000;
  const announcement = (content: string, age = 10, kind = 48100) => ({ kind, content, pubkey: robin, created_at: now - age });
  it.each([
    ["a room of this hour", announcement(JSON.stringify({ ephemeral_channel_id: room })), room],
    ["a room older than its hour", announcement(JSON.stringify({ ephemeral_channel_id: room }), 3601), null],
    ["another kind", announcement(JSON.stringify({ ephemeral_channel_id: room }), 10, 9), null],
    ["a room that is no UUID", announcement(JSON.stringify({ ephemeral_channel_id: "general" })), null],
    ["content that is no JSON", announcement("{"), null],
  ])("%s", (_, event, expected) => {
    expect(announced_room(event, now)?.room ?? null).toBe(expected);
  });
});

describe("video_access", () => {
  it.each([
    [{ status: 200, body: JSON.stringify({ url: "wss://media.example/", token: "a.b-c_d" }) }, true],
    [{ status: 404, body: JSON.stringify({ url: "wss://media.example/", token: "t" }) }, false],
    [{ status: 200, body: JSON.stringify({ url: "https://media.example/", token: "t" }) }, false],
    [{ status: 200, body: JSON.stringify({ url: "wss://media.example/", token: "a b" }) }, false],
    [{ status: 200, body: "not json" }, false],
  ])("%j gives an access: %s", (answer, usable) => {
    expect(video_access(answer) !== null).toBe(usable);
  });
});

describe("diagnostic_text", () => {
  it.each([
    ["microphone-unavailable", "NotFoundError: no device", "microphone-unavailable NotFoundError_ no device"],
    ["page-error", "", "page-error"],
    ["x", "é\tü,", "x _"],
  ])("keeps %s %s to the characters the log takes", (event, detail, expected) => {
    expect(diagnostic_text(event, detail)).toBe(expected);
  });
  it("is at most 160 characters", () => {
    expect(diagnostic_text("e", "y".repeat(400))).toHaveLength(160);
  });
});

describe("sound devices", () => {
  it("lists a kind's devices after the default, naming unlabelled ones by their place", () => {
    const found = [
      { deviceId: "default", kind: "audioinput" as const, label: "Default" },
      { deviceId: "m1", kind: "audioinput" as const, label: "" },
      { deviceId: "s1", kind: "audiooutput" as const, label: "Headphones" },
    ];
    expect(devices_of(found, "audioinput")).toEqual([{ id: "", label: "Default" }, { id: "m1", label: "Microphone 1" }]);
    expect(devices_of(found, "audiooutput").map((device) => device.label)).toEqual(["Default", "Headphones"]);
  });
  it("keeps the choice in the page's storage", () => {
    const store = memory_store();
    expect(stored_choice(store)).toEqual({ input: "", output: "" });
    store_choice({ input: "m1", output: "s1" }, store);
    expect(stored_choice(store)).toEqual({ input: "m1", output: "s1" });
  });
});
