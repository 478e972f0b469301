// The huddle's media connection: the media server and pass the view's access names, through
// that server's own client library (loaded only when a huddle has such an access). The person's
// microphone is published; the others' sound is played, and who of them is muted is followed.
import type { Room } from "livekit-client";

export const no_webrtc_text = "This window's web engine has no WebRTC.";

export interface RoomListener {
  // The media server let the window in: sound can flow both ways.
  joined(): void;
  muted(identity: string, muted: boolean): void;
  failed(what: string, detail: string): void;
}

export class MediaRoom {
  #room: Room | null = null;
  #players = new Map<string, HTMLMediaElement>();
  #published: { mute(): Promise<unknown>; unmute(): Promise<unknown> } | null = null;
  #access = "";

  constructor(private readonly listener: RoomListener) {}

  get connected_to(): string {
    return this.#access;
  }

  async connect(url: string, token: string, microphone: MediaStreamTrack | null, muted: boolean): Promise<void> {
    await this.leave();
    this.#access = `${url} ${token}`;
    // WebKitGTK may be built without it; the library would fail later and less plainly.
    if (typeof RTCPeerConnection === "undefined") {
      this.listener.failed("media-connect-failed", no_webrtc_text);
      return;
    }
    const { Room, RoomEvent, Track } = await import("livekit-client");
    const room = new Room({ adaptiveStream: true, dynacast: true });
    this.#room = room;
    room.on(RoomEvent.TrackSubscribed, (track, _publication, participant) => {
      if (track.kind !== Track.Kind.Audio) return;
      const player = track.attach();
      player.hidden = true;
      document.body.append(player);
      this.#players.set(track.sid ?? participant.identity, player);
    });
    room.on(RoomEvent.TrackUnsubscribed, (track) => {
      track.detach().forEach((element) => element.remove());
      this.#players.delete(track.sid ?? "");
    });
    room.on(RoomEvent.TrackMuted, (publication, participant) => {
      if (publication.kind === Track.Kind.Audio) this.listener.muted(participant.identity, true);
    });
    room.on(RoomEvent.TrackUnmuted, (publication, participant) => {
      if (publication.kind === Track.Kind.Audio) this.listener.muted(participant.identity, false);
    });
    room.on(RoomEvent.MediaDevicesError, (failure) => this.listener.failed("media-device-error", failure.message));
    room.on(RoomEvent.Disconnected, (reason) => this.listener.failed("media-disconnected", String(reason ?? "")));
    try {
      await room.connect(url, token);
      this.listener.joined();
      if (microphone) {
        const publication = await room.localParticipant.publishTrack(microphone, { source: Track.Source.Microphone });
        this.#published = publication;
        if (muted) await publication.mute();
      }
    } catch (failure) {
      this.listener.failed("media-connect-failed", failure instanceof Error ? failure.message : String(failure));
    }
  }

  async set_muted(muted: boolean): Promise<void> {
    await (muted ? this.#published?.mute() : this.#published?.unmute());
  }

  async use_output(device: string): Promise<void> {
    await this.#room?.switchActiveDevice("audiooutput", device || "default");
  }

  async leave(): Promise<void> {
    const room = this.#room;
    this.#room = null;
    this.#published = null;
    this.#access = "";
    this.#players.forEach((player) => player.remove());
    this.#players.clear();
    await room?.disconnect();
  }
}
