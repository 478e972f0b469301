"""A video that a second person posts plays in the real window through the core's loopback stream
server, and seeks: its metadata arrive, a jump to a later second lands there, and the frames play
on from it. A screenshot is kept in the output folder.
Usage: video_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import pathlib
import secrets
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers, NodeRelayPeer  # noqa: E402
from main_road_test import check, message_shown, open_general, own_copy  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

CLIP_SECONDS = 4

VIDEO = """
const video = document.querySelector('.message video.attachment__video');
return video ? { src: video.currentSrc, ready: video.readyState, duration: video.duration, time: video.currentTime,
                 seeking: video.seeking, error: video.error ? video.error.code : null } : null;
"""


def make_clip(path):
    """A few seconds of a moving test picture, VP8 in WebM, which the web engine's player decodes."""
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                    f"testsrc=duration={CLIP_SECONDS}:size=160x120:rate=10", "-c:v", "libvpx", "-b:v", "200k",
                    "-g", "10", str(path)], check=True)


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    output.mkdir(parents=True)
    clip = output / "clip.webm"
    make_clip(clip)
    with DemoPeers(demo_peers, output / "peers") as peers, \
            NodeRelayPeer(peers.authority_file) as other, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=own_copy(output / "profile")) as window:
        general = peers.channels["general"]
        open_general(window, peers)

        url, digest, size = peers.store_media(clip, "video/webm")
        other.connect(peers.relay_websocket, secrets.token_hex(32))
        other.publish_tagged(general, [["imeta", f"url {url}", "m video/webm", f"x {digest}", f"size {size}",
                                        "name clip.webm"]], "A short clip")
        window.wait_for(lambda w: message_shown(w, "A short clip"), "the second person's message")
        shown = window.wait_for(lambda w: (lambda v: v if v and v["ready"] >= 1 else None)(w.script(VIDEO)),
                                "the video's metadata", timeout=60)
        check(shown["src"].startswith("http://127.0.0.1:"), f"the video does not play from the stream server: {shown}")
        check(abs(shown["duration"] - CLIP_SECONDS) < 0.5, f"the video's length is {shown['duration']}")

        window.script("const video = document.querySelector('.message video.attachment__video'); "
                      "video.muted = true; video.currentTime = arguments[0];", CLIP_SECONDS - 1.5)
        window.wait_for(lambda w: (lambda v: not v["seeking"] and v["time"] >= CLIP_SECONDS - 1.6 and v["ready"] >= 2)(
            w.script(VIDEO)), "the video at the second it was sent to", timeout=60)
        window.script("document.querySelector('.message video.attachment__video').play();")
        window.wait_for(lambda w: w.script(VIDEO)["time"] > CLIP_SECONDS - 1.4, "the video playing on from there",
                        timeout=60)
        check(window.script(VIDEO)["error"] is None, f"the player failed: {window.script(VIDEO)}")
        window.screenshot("1-video")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
