"""A voice note end to end in the real window against the loopback peers, recorded from the web
engine's generated microphone: recorded for a few seconds in a channel, listened to before it is
attached, sent with a message that a second person receives; the relay holds the core's prepared
sound file (ffprobe reads an MP4 with AAC sound as long as the recording and a still picture), the
message names it as sound, and the message plays it back. A screenshot of each step is kept in the
output folder.
Usage: voice_note_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import hashlib
import json
import pathlib
import secrets
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers, NodeRelayPeer  # noqa: E402
from attachments_test import imeta_fields  # noqa: E402
from main_road_test import ENTER, check, open_general, own_copy  # noqa: E402
from settings_test import open_settings  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

ESCAPE = "\ue00c"
RECORDED_SECONDS = 3
# How far the prepared sound's length may be from the preview's: the encoder pads it by a few
# frames of 1024 samples.
LENGTH_TOLERANCE = 0.25

# The state of an audio element found by the selector.
AUDIO = """
const audio = document.querySelector(arguments[0]);
return audio ? { src: audio.currentSrc, ready: audio.readyState, duration: audio.duration, time: audio.currentTime,
                 ended: audio.ended, error: audio.error ? audio.error.message || audio.error.code : null } : null;
"""

PREVIEW = ".channel__column .voice-note audio"
POSTED = ".message audio.attachment__audio"


def recorded_seconds(window):
    """The whole seconds the recorder shows ("m:ss"), or -1 while it shows none."""
    shown = window.script("return document.querySelector('.channel__column .voice-note [role=timer]')?.textContent ?? '';")
    minutes, _, seconds = shown.partition(":")
    return int(minutes) * 60 + int(seconds) if seconds else -1


def focused_text(window):
    return window.script("return document.activeElement?.textContent.trim() || document.activeElement?.getAttribute('aria-label');")


def audio_with_length(window, selector):
    """The audio element once its length is known (a finite number above zero), else None."""
    audio = window.script(AUDIO, selector)
    duration = audio and audio["duration"]
    return audio if isinstance(duration, (int, float)) and 0 < duration < 3600 else None


def probe(path):
    completed = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", str(path)],
                               capture_output=True, text=True, check=True)
    return json.loads(completed.stdout)


def decoding_faults(path):
    """What ffmpeg says when it decodes the whole sound (nothing for a sound without a fault)."""
    return subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-map", "0:a", "-f", "null", "-"],
                          capture_output=True, text=True, check=True).stderr.strip()


def loudest_decibels(path):
    completed = subprocess.run(["ffmpeg", "-i", str(path), "-map", "0:a", "-af", "volumedetect", "-f", "null", "-"],
                               capture_output=True, text=True, check=True)
    return float(completed.stderr.split("max_volume:")[1].split("dB")[0])


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    with DemoPeers(demo_peers, output / "peers") as peers, \
            NodeRelayPeer(peers.authority_file) as other, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder), "--mock-capture-devices"],
                       environment=own_copy(output / "profile")) as window:
        general = peers.channels["general"]
        other.connect(peers.relay_websocket, secrets.token_hex(32))
        other.subscribe(general)
        open_general(window, peers)

        window.find('.channel__column .composer button[aria-label="Record a voice note"]').click()
        window.wait_for(lambda w: recorded_seconds(w) >= 1, "the recording under way", timeout=30)
        check(focused_text(window) == "Stop", f"the keyboard is not on Stop but on {focused_text(window)}")
        window.screenshot("1-recording")
        window.wait_for(lambda w: recorded_seconds(w) >= RECORDED_SECONDS, f"{RECORDED_SECONDS} seconds recorded",
                        timeout=30)
        window.keys(ENTER)

        preview = window.wait_for(lambda w: (lambda a: a if a and a["ready"] >= 3 else None)(audio_with_length(w, PREVIEW)),
                                  "the preview's length, ready to play", timeout=30)
        check(preview["error"] is None and preview["src"].startswith("blob:"), f"the preview does not load: {preview}")
        # More than the recorder's first fragment of a second: the whole recording's length is known
        # before it is played. The microphone may begin a moment after the clock on a loaded machine;
        # the prepared file's sound, counted sample by sample, is held to the preview's length below.
        check(preview["duration"] > RECORDED_SECONDS / 2, f"the preview lasts {preview['duration']} s")
        check(focused_text(window) == "Attach", f"the keyboard is not on Attach but on {focused_text(window)}")
        window.script("const audio = document.querySelector(arguments[0]); audio.muted = true; audio.play();", PREVIEW)
        window.wait_for(lambda w: (lambda a: a["ended"] or a["error"])(w.script(AUDIO, PREVIEW)), "the preview played",
                        timeout=30)
        played = window.script(AUDIO, PREVIEW)
        check(played["error"] is None and abs(played["time"] - preview["duration"]) < 0.1,
              f"the preview stops short of its end: {played}, {preview['duration']} s long")
        window.screenshot("2-preview-played")

        window.keys(ENTER)
        window.wait_for(lambda w: w.script(
            "return [...document.querySelectorAll('.upload')].map((upload) => upload.dataset.uploadPhase).join();") == "done",
            "the voice note prepared and uploaded", timeout=120)
        check(not window.script("return document.querySelector('.channel__column .voice-note');"),
              "the recorder still shows the note after it was attached")
        check(focused_text(window) == "Record a voice note", f"the keyboard did not return but is on {focused_text(window)}")
        window.screenshot("3-attached")

        window.find(".channel__column .composer textarea").type("Listen to this" + ENTER)
        received = other.wait_for_message("Listen to this")
        attached = [imeta_fields(tag) for tag in received["tags"] if tag[0] == "imeta"]
        check(len(attached) == 1, f"the message does not name one file: {json.dumps(received['tags'])}")
        note = attached[0]
        check(note.get("m") == "audio/mp4", f"the message does not name the file as sound: {note}")
        check(note.get("name", "").startswith("Voice note ") and note["url"].startswith(peers.relay_origin),
              f"the message names another file: {note}")

        kept = output / "received-voice-note.mp4"
        content_type = peers.save_media(note["x"], kept)
        check(content_type == "video/mp4", f"the relay holds no prepared file under the posted digest: {content_type}")
        body = kept.read_bytes()
        check(hashlib.sha256(body).hexdigest() == note["x"] and str(len(body)) == note.get("size"),
              f"the posted digest or size is not the relay's file's: {note}, {len(body)} bytes")
        probed = probe(kept)
        streams = {stream["codec_type"]: stream for stream in probed["streams"]}
        check("mp4" in probed["format"]["format_name"], f"the file is not an MP4: {probed['format']}")
        check(streams.get("audio", {}).get("codec_name") == "aac", f"the sound is not AAC: {probed['streams']}")
        picture = streams.get("video", {})
        check(picture.get("codec_name") == "h264" and (picture.get("width"), picture.get("height")) == (16, 16),
              f"the still picture is not the small H.264 one: {picture}")
        length = float(streams["audio"]["duration"])
        check(abs(length - preview["duration"]) < LENGTH_TOLERANCE,
              f"the prepared sound lasts {length} s, the recording {preview['duration']} s")
        check(float(probed["format"]["duration"]) < length + 1, f"the still picture outlasts the sound: {probed['format']}")
        faults = decoding_faults(kept)
        check(not faults, f"the prepared sound does not decode cleanly: {faults[:400]}")
        # The generated microphone beeps: a recording of silence would be far quieter.
        check(loudest_decibels(kept) > -20, f"the prepared sound is silent: {loudest_decibels(kept)} dB at most")

        posted = window.wait_for(lambda w: audio_with_length(w, POSTED), "the posted voice note's length", timeout=60)
        check(posted["src"].startswith("http://127.0.0.1:"), f"the voice note does not play from the stream server: {posted}")
        check(abs(posted["duration"] - float(probed["format"]["duration"])) < 0.1,
              f"the posted voice note lasts {posted['duration']} s, the file {probed['format']['duration']} s")
        window.script("const audio = document.querySelector(arguments[0]); audio.muted = true; audio.play();", POSTED)
        window.wait_for(lambda w: (lambda a: a["ended"] or a["error"])(w.script(AUDIO, POSTED)),
                        "the posted voice note played", timeout=60)
        check(window.script(AUDIO, POSTED)["error"] is None, f"the player failed: {window.script(AUDIO, POSTED)}")
        window.screenshot("4-posted")

        # In the dark, a second note is recorded and thrown away.
        open_settings(window)
        window.find('dialog input[name="theme"][value="dark"]').click()
        window.keys(ESCAPE)
        window.wait_for(lambda w: not w.script("return !!document.querySelector('dialog[open]');"), "the settings closed")
        window.find('.channel__column .composer button[aria-label="Record a voice note"]').click()
        window.wait_for(lambda w: recorded_seconds(w) >= 1, "the second recording under way", timeout=30)
        window.screenshot("5-recording-dark")
        window.keys(ENTER)
        window.wait_for(lambda w: audio_with_length(w, PREVIEW), "the second preview", timeout=30)
        window.screenshot("6-preview-dark")
        window.find('.channel__column .voice-note button:not(.button--primary)').click()
        window.wait_for(lambda w: focused_text(w) == "Record a voice note", "the note thrown away, the keyboard back")
        check(window.script("return document.querySelectorAll('.upload').length;") == 0,
              "the thrown away note was attached")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
