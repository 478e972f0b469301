import { describe, expect, it } from "vitest";
import { repaired_recording } from "./recording_repair";

function u32(value: number): number[] {
  return [value >>> 24, (value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff];
}

function box(kind: string, ...content: number[][]): number[] {
  const body = content.flat();
  return [...u32(8 + body.length), ...[...kind].map((letter) => letter.charCodeAt(0)), ...body];
}

const movie_scale = 1000;
const track_scale = 44100;

// A movie header with its length unset: version 0, times, scale, length 0.
const moov = box(
  "moov",
  box("mvhd", u32(0), u32(0), u32(0), u32(movie_scale), u32(0)),
  box("trak", box("mdia", box("mdhd", u32(0), u32(0), u32(0), u32(track_scale), u32(0)))),
  box("mvex", box("mehd", u32(0), u32(0)), box("trex", u32(0), u32(1), u32(1), u32(1024), u32(0), u32(0))),
);

// A fragment of `count` samples of `duration` each, its data offset pointing past its header;
// without a duration the samples take the track's default.
function fragment(count: number, duration?: number): number[] {
  const flags = duration === undefined ? 0x201 : 0x301;
  const samples = Array.from({ length: count }, () => [...(duration === undefined ? [] : u32(duration)), ...u32(1)]).flat();
  const header = (offset: number) => box("moof", box("traf", box("tfhd", u32(0), u32(1)), box("trun", u32(flags), u32(count), u32(offset), samples)));
  const moof = header(header(0).length + 8);
  return [...moof, ...box("mdat", Array(count).fill(0x21))];
}

function kinds(bytes: Uint8Array): string[] {
  const found = [];
  for (let at = 0; at < bytes.length; ) {
    const size = new DataView(bytes.buffer, bytes.byteOffset).getUint32(at);
    found.push(String.fromCharCode(...bytes.subarray(at + 4, at + 8)));
    at += size;
  }
  return found;
}

function stated_length(bytes: Uint8Array): number {
  const at = [...bytes].findIndex((_, index) => String.fromCharCode(...bytes.subarray(index, index + 4)) === "mehd");
  return new DataView(bytes.buffer, bytes.byteOffset).getUint32(at + 8);
}

const ftyp = box("ftyp", [..."M4A "].map((letter) => letter.charCodeAt(0)), u32(0));

describe("repaired_recording", () => {
  it("keeps one file type box, drops the header copied without data, and states the whole length", () => {
    const last = fragment(3, 1024);
    const last_header = last.slice(0, last.length - box("mdat", Array(3).fill(0x21)).length);
    const recorded = new Uint8Array([...ftyp, ...ftyp, ...moov, ...fragment(43, 1024), ...last_header, ...last]);
    const repaired = repaired_recording(recorded);
    expect(kinds(repaired)).toEqual(["ftyp", "moov", "moof", "mdat", "moof", "mdat"]);
    expect(stated_length(repaired)).toBe(Math.round((46 * 1024 * movie_scale) / track_scale));
  });

  it("reads the samples' length from the track's default when the run does not give it", () => {
    const repaired = repaired_recording(new Uint8Array([...ftyp, ...moov, ...fragment(10), ...fragment(5)]));
    expect(kinds(repaired)).toEqual(["ftyp", "moov", "moof", "mdat", "moof", "mdat"]);
    expect(stated_length(repaired)).toBe(Math.round((15 * 1024 * movie_scale) / track_scale));
  });

  it.each([
    ["not boxes at all", new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9])],
    ["a box longer than the file", new Uint8Array(box("ftyp", u32(0)).slice(0, 10))],
    ["an empty file", new Uint8Array()],
  ])("gives back %s unchanged", (_, bytes) => {
    expect(repaired_recording(bytes)).toEqual(bytes);
  });

  it("leaves the length unstated when the movie header is cut short", () => {
    const cut = box("moov", box("mvhd", u32(0)), box("mvex", box("mehd", u32(0), u32(0))));
    const repaired = repaired_recording(new Uint8Array([...ftyp, ...cut, ...fragment(2, 1024)]));
    expect(kinds(repaired)).toEqual(["ftyp", "moov", "moof", "mdat"]);
    expect(stated_length(repaired)).toBe(0);
  });
});
