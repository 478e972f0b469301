import { expect, it } from "vitest";
import { diff_lines, file_tree, language_of, read_outcome } from "./repository";

const answer = { commits: [], diff: null, file: null, files: [], head: null, readme: null };

it.each([
  [{ status: 200, body: JSON.stringify(answer) }, { answer }],
  [{ status: 404, body: '{"error":"Repository content could not be read"}' }, { failure: "Repository content could not be read" }],
  [{ status: 502, body: "not json" }, { failure: "Something went wrong. Try again." }],
  [{ status: 499, body: '{"error":"Repository content could not be read"}' }, { cancelled: true }],
])("reads the answer of status %#", (relay, outcome) => {
  expect(read_outcome(relay)).toEqual(outcome);
});

it("arranges the listing as folders first, each level by name", () => {
  const files = ["src/b.ts", "README.md", "src/a/z.ts", "a.txt"].map((path) => ({ path, hash: "h", size: 1 }));
  const tree = file_tree(files);
  expect(tree.files.map((file) => file.path)).toEqual(["a.txt", "README.md"]);
  expect(tree.folders.map((folder) => folder.path)).toEqual(["src"]);
  expect(tree.folders[0].files.map((file) => file.path)).toEqual(["src/b.ts"]);
  expect(tree.folders[0].folders[0]).toMatchObject({ name: "a", path: "src/a" });
});

it.each([
  ["src/main.cpp", "cpp"],
  ["Makefile", "makefile"],
  ["ui/App.svelte", "xml"],
  [".bashrc", undefined],
  ["LICENSE", undefined],
])("draws %s as %s", (path, language) => {
  expect(language_of(path)).toBe(language);
});

it("tells a commit's head and file headers from its changed lines", () => {
  const shown = [
    "commit abc",
    "--- not a removal",
    "diff --git a/x b/x",
    "--- a/x",
    "+++ b/x",
    "@@ -1 +1 @@",
    "-old",
    "+new",
    " same",
    "",
  ].join("\n");
  expect(diff_lines(shown).map((line) => line.kind)).toEqual([
    "meta", "meta", "meta", "meta", "meta", "hunk", "removed", "added", "context",
  ]);
});
