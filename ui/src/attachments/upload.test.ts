import { afterEach, describe, expect, it } from "vitest";
import { use_bridge, type BridgeChannel } from "../commands/bridge";
import { piece_size, upload_file, cancelled_text, no_address_text } from "./upload";

interface Sent {
  cmd: string;
  headers?: Record<string, unknown>;
  length?: number;
  args?: Record<string, unknown>;
}

class FakeChannel implements BridgeChannel {
  static last: FakeChannel | undefined;
  closed = false;
  constructor(readonly onmessage: (event: unknown) => void) {
    FakeChannel.last = this;
  }
  close(): void {
    this.closed = true;
  }
}

// A core that answers each piece after a turn of the event loop and notes whether two were ever
// outstanding at once.
function fake_core(relay_answer: { status: number; body: string }, options: { on_chunk?: (count: number) => void } = {}) {
  const sent: Sent[] = [];
  let outstanding = 0;
  let overlapped = false;
  use_bridge({
    invoke: async (cmd, args) => (sent.push({ cmd, args }), null),
    invokeRaw: async (cmd, headers, bytes) => {
      sent.push({ cmd, headers, length: bytes.length });
      if (cmd === "relay_upload") {
        FakeChannel.last?.onmessage({ sent: 5, total: 10 });
        return relay_answer;
      }
      outstanding += 1;
      overlapped ||= outstanding > 1;
      await new Promise((resolve) => setTimeout(resolve, 0));
      outstanding -= 1;
      options.on_chunk?.(sent.filter((entry) => entry.cmd === "relay_upload_chunk").length);
      return null;
    },
    Channel: FakeChannel,
  });
  return { sent, overlapped: () => overlapped };
}

const file = (size: number) => new File([new Uint8Array(size).fill(7)], "notes.bin", { type: "application/x-notes" });
const stored = JSON.stringify({ url: "https://relay.example/media/abc", sha256: "abc", size: 3, type: "application/x-notes" });

describe("upload_file", () => {
  afterEach(() => use_bridge(undefined));

  it("sends the pieces in order, one at a time, then asks the core to send the file", async () => {
    const core = fake_core({ status: 200, body: stored });
    const progress: unknown[] = [];
    const attachment = await upload_file("https://relay.example/", file(piece_size * 2 + 1), {
      cancelled: () => false,
      sent: (event) => progress.push(event),
    }, "id-1");
    expect(core.sent.map((entry) => [entry.cmd, entry.headers?.["x-zuvo-upload-offset"], entry.length])).toEqual([
      ["relay_upload_begin", undefined, undefined],
      ["relay_upload_chunk", "0", piece_size],
      ["relay_upload_chunk", String(piece_size), piece_size],
      ["relay_upload_chunk", String(piece_size * 2), 1],
      ["relay_upload", undefined, 0],
    ]);
    expect(core.sent[0].args).toEqual({ id: "id-1", size: piece_size * 2 + 1 });
    expect(core.overlapped()).toBe(false);
    expect(core.sent[4].headers).toMatchObject({ "x-zuvo-community": "https://relay.example/", "x-zuvo-content-type": "application/x-notes" });
    expect(core.sent[4].headers?.["x-zuvo-upload-progress"]).toBeInstanceOf(FakeChannel);
    expect(progress).toEqual([{ sent: 5, total: 10 }]);
    expect(FakeChannel.last?.closed).toBe(true);
    expect(attachment).toMatchObject({ url: "https://relay.example/media/abc", name: "notes.bin", mime: "application/x-notes" });
  });

  it("stops sending pieces once cancelled", async () => {
    let cancelled = false;
    const core = fake_core({ status: 200, body: stored }, { on_chunk: () => (cancelled = true) });
    await expect(upload_file("https://relay.example/", file(piece_size * 3), { cancelled: () => cancelled })).rejects.toThrow(cancelled_text);
    expect(core.sent.filter((entry) => entry.cmd === "relay_upload_chunk")).toHaveLength(1);
    expect(core.sent.some((entry) => entry.cmd === "relay_upload")).toBe(false);
  });

  it.each([
    [{ status: 413, body: '{"message":"File too large"}' }, "File too large"],
    [{ status: 200, body: "stored" }, no_address_text],
    [{ status: 200, body: '{"url":"javascript:alert(1)"}' }, no_address_text],
  ])("fails with the relay's reason when it answers %j", async (answer, text) => {
    fake_core(answer);
    await expect(upload_file("https://relay.example/", file(3), { cancelled: () => false })).rejects.toThrow(text);
  });
});
