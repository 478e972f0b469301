import { describe, expect, it } from "vitest";
import type { Event } from "../shared/nostr";
import { Timeline } from "./timeline";
import { OfflineCopy } from "../shared/offline_copy";
import { memory_store } from "../shared/page_storage";

let serial = 0;
function event(kind: number, pubkey: string, created_at: number, tags: string[][] = [], content = ""): Event {
  serial += 1;
  return { id: serial.toString(16).padStart(64, "0"), kind, pubkey, created_at, tags, content, sig: "" };
}
const chat = (pubkey: string, at: number, text: string, tags: string[][] = []) => event(9, pubkey, at, [["h", "g"], ...tags], text);

describe("Timeline", () => {
  it("orders messages oldest first whatever order they arrive in, and ignores repeats", () => {
    const timeline = new Timeline();
    const late = chat("a", 30, "third");
    for (const item of [late, chat("b", 10, "first"), chat("a", 20, "second"), late]) timeline.add(item);
    expect(timeline.messages().map((message) => message.text)).toEqual(["first", "second", "third"]);
  });

  it("gathers replies under their thread and counts them", () => {
    const timeline = new Timeline();
    const root = chat("a", 10, "question");
    timeline.add(root);
    timeline.add(chat("b", 12, "answer", [["e", root.id, "", "root"]]));
    timeline.add(chat("c", 11, "another", [["e", root.id, "", "root"]]));
    expect(timeline.messages().map((message) => [message.text, message.replies])).toEqual([["question", 2]]);
    expect(timeline.thread(root.id).map((message) => message.text)).toEqual(["question", "another", "answer"]);
  });

  it("counts reactions per emoji and person", () => {
    const timeline = new Timeline();
    const message = chat("a", 10, "hi");
    timeline.add(message);
    for (const [who, emoji] of [["b", "+"], ["c", "👍"], ["b", "👍"], ["c", "🎉"]]) {
      timeline.add(event(7, who, 11, [["e", message.id]], emoji));
    }
    const reactions = timeline.messages()[0].reactions;
    expect([...reactions].map(([emoji, people]) => [emoji, people.size])).toEqual([["👍", 2], ["🎉", 1]]);
  });

  it("drops a reaction its author takes back, whichever arrives first, but not one another person deletes", () => {
    const timeline = new Timeline();
    const message = chat("a", 10, "hi");
    const kept = event(7, "b", 11, [["e", message.id]], "🎉");
    const taken_back = event(7, "c", 11, [["e", message.id]], "🎉");
    const early = event(7, "d", 11, [["e", message.id]], "👀");
    timeline.add(event(5, "d", 13, [["h", "g"], ["e", early.id], ["k", "7"]]));
    for (const item of [message, kept, taken_back, early]) timeline.add(item);
    timeline.add(event(5, "c", 12, [["h", "g"], ["e", taken_back.id], ["k", "7"]]));
    timeline.add(event(5, "c", 12, [["h", "g"], ["e", kept.id], ["k", "7"]]));
    const reactions = timeline.messages()[0].reactions;
    expect([...reactions].map(([emoji, people]) => [emoji, [...people]])).toEqual([["🎉", [["b", kept.id]]]]);
  });

  it("shows the author's newest edit, keeps the original and ignores edits by others", () => {
    const timeline = new Timeline();
    const message = chat("a", 10, "helo");
    timeline.add(message);
    timeline.add(chat("a", 12, "hello!", [["e", message.id, "", "edit"]]));
    timeline.add(chat("a", 11, "hello", [["e", message.id, "", "edit"]]));
    timeline.add(chat("x", 13, "hacked", [["e", message.id, "", "edit"]]));
    expect(timeline.messages().map((shown) => [shown.text, shown.original])).toEqual([["hello!", "helo"]]);
  });

  it("removes a message its author deletes, before or after it arrives, but not at another's word", () => {
    const timeline = new Timeline();
    const kept = chat("a", 10, "kept");
    const gone = chat("a", 11, "gone");
    const early = chat("b", 12, "deleted before it arrived");
    timeline.add(kept);
    timeline.add(gone);
    timeline.add(event(5, "x", 13, [["e", kept.id]]));
    timeline.add(event(5, "a", 13, [["e", gone.id]]));
    timeline.add(event(5, "b", 13, [["e", early.id]]));
    timeline.add(early);
    expect(timeline.messages().map((message) => message.text)).toEqual(["kept"]);
  });
});

// Messages of one second, in the order they should read, and how the page learns them. Their ids
// run the other way, so that ordering by id would show them reversed.
describe("Timeline within one second", () => {
  type Step = ["live" | "page", number] | ["sent", number, number] | ["reserve", number];
  const cases: { name: string; texts: string[]; refers?: Record<number, number>; steps: Step[] }[] = [
    { name: "two own messages sent in turn, the second taken first", texts: ["first", "second"], steps: [["reserve", 0], ["reserve", 1], ["live", 1], ["sent", 1, 1], ["live", 0], ["sent", 0, 0]] },
    { name: "own message sent before another's arrives, taken after it", texts: ["mine", "theirs"], steps: [["reserve", 0], ["live", 1], ["sent", 0, 0]] },
    { name: "a reply arriving before what it answers", texts: ["question", "answer"], refers: { 1: 0 }, steps: [["live", 1], ["live", 0]] },
    { name: "a reply arriving after what it answers", texts: ["question", "answer"], refers: { 1: 0 }, steps: [["live", 0], ["live", 1]] },
    { name: "a reply in the newest page, older than its answer in the page", texts: ["question", "answer"], refers: { 1: 0 }, steps: [["page", 0], ["page", 1]] },
    { name: "a history page, newest first, then live", texts: ["a", "b", "c", "live"], steps: [["page", 2], ["page", 1], ["page", 0], ["live", 3]] },
    { name: "live, then an older page", texts: ["older", "old", "live"], steps: [["page", 1], ["live", 2], ["page", 0]] },
  ];

  it.each(cases)("$name", ({ texts, refers = {}, steps }) => {
    const made: Event[] = [];
    texts.forEach((text, index) => {
      const answered = refers[index];
      const id = (texts.length - index).toString(16).padStart(64, "f");
      made.push({ ...chat("a", 50, text, answered === undefined ? [] : [["e", made[answered].id]]), id });
    });
    const timeline = new Timeline();
    const reserved: number[] = [];
    for (const step of steps) {
      if (step[0] === "reserve") reserved[step[1]] = timeline.reserve();
      else if (step[0] === "sent") {
        timeline.add(made[step[1]]);
        timeline.place(made[step[1]].id, reserved[step[2]]);
      } else timeline.add(made[step[1]], step[0]);
    }
    const shown = timeline.messages().map((message) => message.text);
    expect(shown).toEqual(texts);

    // The page's copy, read back after a restart, keeps that order, and the relay's page that
    // brings the same events again does not change it.
    const store = memory_store();
    new OfflineCopy(store).keep("g", made, (a, b) => timeline.learned_later_first(a, b));
    const reloaded = new Timeline();
    for (const event of new OfflineCopy(store).events("g")) reloaded.add(event, "page");
    for (const event of made) reloaded.add(event, "page");
    expect(reloaded.messages().map((message) => message.text)).toEqual(texts);
  });

  it("puts a reply to a reply after it in the thread, whichever arrives first", () => {
    for (const reply_first of [true, false]) {
      const timeline = new Timeline();
      const root = chat("a", 40, "question");
      const nested = chat("c", 50, "nested", [["e", root.id, "", "root"], ["e", "", "", "reply"]]);
      const reply = chat("b", 50, "answer", [["e", root.id, "", "root"]]);
      nested.tags[2][1] = reply.id;
      timeline.add(root);
      for (const item of reply_first ? [reply, nested] : [nested, reply]) timeline.add(item);
      expect(timeline.thread(root.id).map((message) => message.text)).toEqual(["question", "answer", "nested"]);
    }
  });
});
