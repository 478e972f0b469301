import { describe, expect, it } from "vitest";
import { attachment_kind, attachments_of, fitted_size, imeta_tag, local_media_url, type Attachment } from "./attachment";

const digest = "a".repeat(64);

describe("attachments in a message", () => {
  it("reads back what it writes", () => {
    const attachment: Attachment = {
      url: `https://relay.example/media/${digest}.png`,
      mime: "image/png",
      size: 1234,
      sha256: digest,
      name: "photo of a cat.png",
      width: 640,
      height: 480,
    };
    expect(attachments_of({ tags: [["h", "group"], imeta_tag(attachment)] })).toEqual([attachment]);
  });

  it.each([
    ["no url", ["imeta", "m image/png"]],
    ["a url that is not https", ["imeta", "url http://relay.example/media/x", "m image/png"]],
    ["a script url", ["imeta", "url javascript:alert(1)"]],
  ])("leaves out an imeta with %s", (_, tag) => {
    expect(attachments_of({ tags: [tag] })).toEqual([]);
  });

  it("ignores a size or a pixel size that is not a number", () => {
    const [read] = attachments_of({ tags: [["imeta", "url https://r.example/media/f", "size lots", "dim 10xhigh"]] });
    expect(read).toEqual({ url: "https://r.example/media/f", mime: "application/octet-stream", size: undefined, sha256: undefined, name: undefined });
  });
});

describe("showing attachments", () => {
  it.each([
    ["image/webp", "image"],
    ["video/mp4", "video"],
    ["audio/ogg", "audio"],
    ["application/pdf", "file"],
    ["", "file"],
  ])("draws %j as %s", (mime, kind) => {
    expect(attachment_kind(mime)).toBe(kind);
  });

  it("names the relay's address as one path segment of the local media scheme", () => {
    expect(local_media_url("https://127.0.0.1:4443/media/ab.png")).toBe(
      "zuvo-media://localhost/https%3A%2F%2F127.0.0.1%3A4443%2Fmedia%2Fab.png",
    );
  });

  it.each([
    [[100, 50], { width: 100, height: 50 }],
    [[3600, 1800], { width: 360, height: 180 }],
    [[1000, 2800], { width: 100, height: 280 }],
    [[10000, 1], { width: 360, height: 1 }],
  ])("fits %j into its box", ([width, height], fitted) => {
    expect(fitted_size(width, height)).toEqual(fitted);
  });
});
