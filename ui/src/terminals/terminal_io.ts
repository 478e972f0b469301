// The small rules between the terminal emulator and the core: sizes within what a terminal takes,
// output decoded from its read answer, and input cut to what one write carries.
import type { TerminalOutput } from "./terminal_commands";

export const size_limits = { cols: { min: 2, max: 500 }, rows: { min: 1, max: 300 } } as const;
export const max_write_bytes = 1024 * 1024;

function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, Math.floor(value) || min));
}

export function terminal_size(cols: number, rows: number): { cols: number; rows: number } {
  return {
    cols: clamp(cols, size_limits.cols.min, size_limits.cols.max),
    rows: clamp(rows, size_limits.rows.min, size_limits.rows.max),
  };
}

// The answer arrives as the core wrote it: JSON text, or already read.
export function read_output(answer: TerminalOutput | string): { bytes: Uint8Array; ended: boolean; exit_code: number | null } {
  const read = typeof answer === "string" ? (JSON.parse(answer) as TerminalOutput) : answer;
  const binary = atob(read.output ?? "");
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return { bytes, ended: !!read.ended, exit_code: read.exitCode ?? null };
}

// Input in pieces of at most one write's size, never splitting a character.
export function input_pieces(data: string): string[] {
  const pieces: string[] = [];
  let piece = "";
  let bytes = 0;
  for (const character of data) {
    const point = character.codePointAt(0) ?? 0;
    const size = point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
    if (bytes + size > max_write_bytes) {
      pieces.push(piece);
      piece = "";
      bytes = 0;
    }
    piece += character;
    bytes += size;
  }
  if (piece) pieces.push(piece);
  return pieces;
}

export function ended_text(exit_code: number | null): string {
  return exit_code === null ? "The shell has ended." : `The shell has ended with code ${exit_code}.`;
}
