import { expect, it } from "vitest";
import { input_pieces, max_write_bytes, read_output, terminal_size } from "./terminal_io";

it.each([
  [[80, 24], { cols: 80, rows: 24 }],
  [[1, 0], { cols: 2, rows: 1 }],
  [[900, 400], { cols: 500, rows: 300 }],
  [[Number.NaN, 10.7], { cols: 2, rows: 10 }],
])("keeps the size %j within what a terminal takes", ([cols, rows], size) => {
  expect(terminal_size(cols, rows)).toEqual(size);
});

it("reads output given as JSON text or already read", () => {
  const bytes = [...new TextEncoder().encode("hi\r\n")];
  expect([...read_output('{"output":"aGkNCg==","ended":false,"exitCode":null}').bytes]).toEqual(bytes);
  expect(read_output({ output: "", ended: true, exitCode: 130 })).toMatchObject({ ended: true, exit_code: 130 });
});

it("cuts long input into writes of at most 1 MiB without splitting a character", () => {
  const pieces = input_pieces("a" + "€".repeat(max_write_bytes / 3));
  const sizes = pieces.map((piece) => new TextEncoder().encode(piece).length);
  expect(sizes.every((size) => size <= max_write_bytes)).toBe(true);
  expect(pieces.join("")).toBe("a" + "€".repeat(max_write_bytes / 3));
  expect(input_pieces("ls\r")).toEqual(["ls\r"]);
});
