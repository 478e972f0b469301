import { describe, expect, it, vi } from "vitest";
import { MediaRoom, no_webrtc_text } from "./media_room";

describe("MediaRoom", () => {
  it("says plainly that the sound cannot be connected when the web engine has no WebRTC", async () => {
    expect(typeof RTCPeerConnection).toBe("undefined");
    const listener = { joined: vi.fn(), muted: vi.fn(), failed: vi.fn() };
    const room = new MediaRoom(listener);
    await room.connect("wss://media.example", "token", null, false);
    expect(listener.failed).toHaveBeenCalledWith("media-connect-failed", no_webrtc_text);
    expect(listener.joined).not.toHaveBeenCalled();
    expect(room.connected_to).toBe("wss://media.example token");
  });
});
