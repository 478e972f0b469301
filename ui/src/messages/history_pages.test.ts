import { expect, it } from "vitest";
import { HistoryPages, type Page } from "./history_pages";

// Steps in the order they happen: "ask A", "A 5" (an event of page A of second 5), "A end" (the
// relay's end of stored events), "A lost" (failed, waited for in vain, or the connection lost).
function run(steps: string[], limit = 3): HistoryPages {
  const pages = new HistoryPages(limit);
  const open = new Map<string, Page>();
  for (const step of steps) {
    const [first, second] = step.split(" ");
    if (first === "ask") open.set(second, pages.ask());
    else if (second === "end" || second === "lost") pages.end(open.get(first)!, second === "end");
    else pages.saw(open.get(first)!, Number(second));
  }
  return pages;
}

it.each([
  { name: "an empty channel", steps: ["ask A", "A end"], reached: true, until: undefined },
  { name: "a first page that may be all there is asks once more", steps: ["ask A", "A 9", "A 8", "A end"], reached: false, until: 8 },
  { name: "a page with nothing older is the beginning", steps: ["ask A", "A 9", "A 8", "A end", "ask B", "B 8", "B end"], reached: true, until: 8 },
  { name: "a page that brought older events goes on", steps: ["ask A", "A 9", "A 8", "A 7", "A end", "ask B", "B 7", "B 6", "B end"], reached: false, until: 6 },
  {
    name: "a page with nothing new while the page before still comes in is not the beginning",
    steps: ["ask A", "A 9", "A 8", "A 7", "A end", "ask B", "B 7", "B 6", "ask C", "C 6", "C end"],
    reached: false,
    until: 6,
  },
  {
    name: "the page before ending after it with the first message",
    steps: ["ask A", "A 9", "A 8", "A 7", "A end", "ask B", "B 7", "ask C", "C 7", "C end", "B 6", "B end"],
    reached: false,
    until: 6,
  },
  {
    name: "the last open page ending with nothing older is the beginning",
    steps: ["ask A", "A 9", "A 8", "A 7", "A end", "ask B", "B 7", "ask C", "C 7", "B end", "C end"],
    reached: true,
    until: 7,
  },
  { name: "a wait run out proves nothing", steps: ["ask A", "A 9", "A 8", "A 7", "A end", "ask B", "B lost"], reached: false, until: 7 },
  { name: "a connection lost after part of a page proves nothing", steps: ["ask A", "A 9", "A 8", "A 7", "A end", "ask B", "B 7", "B lost"], reached: false, until: 7 },
  { name: "a first page waited for and still coming in", steps: ["ask A", "A 9", "A 8", "A 7", "ask B", "B 7", "B end"], reached: false, until: 7 },
  {
    name: "a full page all of one second goes on from the second before",
    steps: ["ask A", "A 9", "A 8", "A 7", "A end", "ask B", "B 7", "B 7", "B 7", "B end"],
    reached: false,
    until: 6,
  },
  {
    name: "then a page with nothing is the beginning",
    steps: ["ask A", "A 9", "A 8", "A 7", "A end", "ask B", "B 7", "B 7", "B 7", "B end", "ask C", "C end"],
    reached: true,
    until: 6,
  },
  {
    name: "a relay that keeps pages shorter than asked",
    steps: ["ask A", "A 9", "A 8", "A end", "ask B", "B 8", "B 8", "B end"],
    limit: 5,
    reached: false,
    until: 7,
  },
])("$name", ({ steps, limit, reached, until }) => {
  const pages = run(steps, limit);
  expect(pages.reached).toBe(reached);
  expect(pages.next_until()).toBe(until);
});

it("an answer that comes after its page was given up changes nothing", () => {
  const pages = new HistoryPages(3);
  const first = pages.ask();
  pages.saw(first, 9);
  pages.end(first, true);
  const older = pages.ask();
  pages.end(older, false);
  expect(pages.end(older, true)).toBe(false);
  expect(pages.open).toBe(0);
});
