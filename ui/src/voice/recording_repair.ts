// WebKitGTK's media recorder writes its fragmented MP4 with the file type box twice and the last
// fragment's header twice, the first copy pointing its samples into the second: a player stops
// there with a decoding error and the core's converter reads noise for that last second. It also
// leaves the length of the whole recording unstated, so a player shows only the first fragment's
// until it has played to the end. The repair keeps one file type box, drops a fragment header
// that another follows without its data between, and states the length in the movie extends
// header. Bytes that are not top-level MP4 boxes are given back as they are.

interface Box {
  kind: string;
  start: number;
  // Where its content begins, after the size and type.
  body: number;
  end: number;
}

function boxes_in(bytes: Uint8Array, start: number, end: number): Box[] | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const found: Box[] = [];
  for (let at = start; at < end; ) {
    if (end - at < 8) return null;
    let size = view.getUint32(at);
    let body = at + 8;
    if (size === 1) {
      if (end - at < 16) return null;
      size = Number(view.getBigUint64(at + 8));
      body = at + 16;
    } else if (size === 0) {
      size = end - at;
    }
    if (size < body - at || at + size > end) return null;
    found.push({ kind: String.fromCharCode(...bytes.subarray(at + 4, at + 8)), start: at, body, end: at + size });
    at += size;
  }
  return found;
}

function child(bytes: Uint8Array, parent: Box | undefined, kind: string): Box | undefined {
  return parent ? boxes_in(bytes, parent.body, parent.end)?.find((box) => box.kind === kind) : undefined;
}

// A 32-bit field at `offset` within the box's content; one past the box's end is a RangeError.
function field(view: DataView, box: Box, offset: number): number {
  if (offset < 0 || box.body + offset + 4 > box.end) throw new RangeError(`${box.kind} is too short`);
  return view.getUint32(box.body + offset);
}

// The movie's and the track's time scales, and the track's default sample duration.
function movie_clock(bytes: Uint8Array, view: DataView, moov: Box) {
  const mvhd = child(bytes, moov, "mvhd");
  const mdhd = child(bytes, child(bytes, child(bytes, moov, "trak"), "mdia"), "mdhd");
  const trex = child(bytes, child(bytes, moov, "mvex"), "trex");
  if (!mvhd || !mdhd) return null;
  // Version 1 boxes hold 64-bit creation and modification times before the time scale.
  const scale = (box: Box) => field(view, box, field(view, box, 0) >>> 24 === 1 ? 20 : 12);
  return { movie_scale: scale(mvhd), track_scale: scale(mdhd), default_duration: trex ? field(view, trex, 12) : 0 };
}

// The length of one fragment in the track's time units, from its run of samples.
function fragment_length(bytes: Uint8Array, view: DataView, moof: Box, track_default: number): number {
  const traf = child(bytes, moof, "traf");
  const tfhd = child(bytes, traf, "tfhd");
  const trun = child(bytes, traf, "trun");
  if (!tfhd || !trun) return 0;
  const tfhd_flags = field(view, tfhd, 0) & 0xffffff;
  const default_duration =
    tfhd_flags & 0x08 ? field(view, tfhd, 8 + (tfhd_flags & 0x01 ? 8 : 0) + (tfhd_flags & 0x02 ? 4 : 0)) : track_default;
  const flags = field(view, trun, 0) & 0xffffff;
  const count = field(view, trun, 4);
  if (!(flags & 0x100)) return count * default_duration;
  const stride = [0x100, 0x200, 0x400, 0x800].filter((bit) => flags & bit).length * 4;
  const first = 8 + (flags & 0x01 ? 4 : 0) + (flags & 0x04 ? 4 : 0);
  let length = 0;
  for (let sample = 0; sample < count; sample++) length += field(view, trun, first + sample * stride);
  return length;
}

export function repaired_recording(bytes: Uint8Array<ArrayBuffer>): Uint8Array<ArrayBuffer> {
  const top = boxes_in(bytes, 0, bytes.length);
  if (!top) return bytes;
  const kept = top.filter(
    (box, index) =>
      !(box.kind === "ftyp" && top.findIndex((other) => other.kind === "ftyp") !== index) &&
      !(box.kind === "moof" && top[index + 1]?.kind === "moof"),
  );
  const repaired = new Uint8Array(kept.reduce((total, box) => total + box.end - box.start, 0));
  let written = 0;
  for (const box of kept) {
    repaired.set(bytes.subarray(box.start, box.end), written);
    written += box.end - box.start;
  }
  state_length(repaired);
  return repaired;
}

function state_length(bytes: Uint8Array): void {
  const boxes = boxes_in(bytes, 0, bytes.length)!;
  const moov = boxes.find((box) => box.kind === "moov");
  const mehd = child(bytes, child(bytes, moov, "mvex"), "mehd");
  if (!moov || !mehd) return;
  const view = new DataView(bytes.buffer);
  try {
    const clock = movie_clock(bytes, view, moov);
    if (!clock || !clock.track_scale) return;
    const track_length = boxes
      .filter((box) => box.kind === "moof")
      .reduce((total, moof) => total + fragment_length(bytes, view, moof, clock.default_duration), 0);
    const length = Math.round((track_length * clock.movie_scale) / clock.track_scale);
    if (field(view, mehd, 0) >>> 24 === 1) {
      field(view, mehd, 8);
      view.setBigUint64(mehd.body + 4, BigInt(length));
    } else {
      field(view, mehd, 4);
      view.setUint32(mehd.body + 4, Math.min(length, 0xffffffff));
    }
  } catch (failure) {
    // A header cut shorter than its fields: the length stays unstated.
    if (!(failure instanceof RangeError)) throw failure;
  }
}
