"""Attachments end to end in the real window against the loopback peers: an image and a 30 MB
file dropped on the composer upload with their progress shown (the attach button's hint covering
neither it nor them), go out with a message that a
second person receives, reach the relay byte for byte (their SHA-256), the image is drawn from
the local media scheme in the box its pixel size reserved, and saving it puts it in Downloads
under its name. A screenshot of each step is kept in the output folder.
Usage: attachments_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import base64
import hashlib
import json
import pathlib
import secrets
import shutil
import struct
import sys
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers, NodeRelayPeer  # noqa: E402
from main_road_test import ENTER, check, open_general, own_copy  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

PIECE = 65536
LARGE_SIZE = 30 * 1024 * 1024
IMAGE_SIZE = (48, 32)

# What the attach button's hint is drawn over: the button itself or a listed file.
HINT_OVERLAPS = """
const hint = document.querySelector('.channel__column .composer__attach-hint').getBoundingClientRect();
const covered = (box) => hint.left < box.right && box.left < hint.right && hint.top < box.bottom && box.top < hint.bottom;
return [...document.querySelectorAll('.channel__column .composer__attach, .channel__column .upload')]
  .filter((element) => covered(element.getBoundingClientRect())).map((element) => element.className);
"""

# Records every phase an upload shows and whether a bar was seen part-way, so that phases
# shorter than a poll are not missed.
WATCH_UPLOADS = """
window.__uploads_seen = { phases: [], partway: [] };
window.__record_uploads = () => {
  for (const upload of document.querySelectorAll('.upload')) {
    const name = upload.querySelector('.upload__name')?.textContent;
    const phase = `${name}:${upload.dataset.uploadPhase}`;
    if (!window.__uploads_seen.phases.includes(phase)) window.__uploads_seen.phases.push(phase);
    const bar = upload.querySelector('progress');
    if (bar && bar.value > 0 && bar.value < 1 && !window.__uploads_seen.partway.includes(name)) {
      window.__uploads_seen.partway.push(name);
    }
  }
  return window.__uploads_seen;
};
new MutationObserver(window.__record_uploads).observe(document.body, { subtree: true, childList: true, attributes: true });
"""

# Drops the two files on the composer as a person dragging them from the desktop does. The large
# file's bytes are (index within its 64 KiB piece + piece number) modulo 256.
DROP_FILES = """
const [image, large_size] = arguments;
const image_bytes = Uint8Array.from(atob(image), (character) => character.charCodeAt(0));
const large = new Uint8Array(large_size);
for (let offset = 0; offset < large_size; offset++) large[offset] = ((offset & 0xffff) + (offset >>> 16)) & 0xff;
const dropped = new DataTransfer();
dropped.items.add(new File([image_bytes], 'square.png', { type: 'image/png' }));
dropped.items.add(new File([large], 'archive.bin', { type: 'application/octet-stream' }));
document.querySelector('.channel__column .composer')
  .dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, bubbles: true, cancelable: true }));
"""

IMAGE_DRAWN = """
const image = document.querySelector('.message .attachment__image');
return image ? { src: image.getAttribute('src'), complete: image.complete, natural: [image.naturalWidth, image.naturalHeight],
                 box: [image.getAttribute('width'), image.getAttribute('height')] } : null;
"""


def png_bytes(width, height):
    """A small opaque PNG with a pattern, made here so its bytes are known."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\x00" + bytes(value for x in range(width) for value in (x * 5 % 256, y * 7 % 256, (x + y) % 256))
                    for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def large_bytes(size):
    base = bytes(range(256)) * (PIECE // 256)
    pieces = [base[k % 256:] + base[:k % 256] for k in range(size // PIECE)]
    return b"".join(pieces)


def with_downloads(environment, folder):
    """The environment with its Downloads folder at `folder`, as the desktop's user-dirs.dirs says."""
    folder.mkdir(parents=True, exist_ok=True)
    configuration = pathlib.Path(environment["XDG_CONFIG_HOME"])
    (configuration / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{folder}"\n')
    return environment


def imeta_fields(tag):
    return dict(entry.split(" ", 1) for entry in tag[1:])


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    image = png_bytes(*IMAGE_SIZE)
    large = large_bytes(LARGE_SIZE)
    check(len(large) == LARGE_SIZE, "the large file's pattern has the wrong length")
    digests = {"square.png": hashlib.sha256(image).hexdigest(), "archive.bin": hashlib.sha256(large).hexdigest()}
    downloads = output / "downloads"
    environment = with_downloads(own_copy(output / "profile"), downloads)
    with DemoPeers(demo_peers, output / "peers") as peers, \
            NodeRelayPeer(peers.authority_file) as other, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=environment) as window:
        general = peers.channels["general"]
        other.connect(peers.relay_websocket, secrets.token_hex(32))
        other.subscribe(general)
        open_general(window, peers)

        window.script(WATCH_UPLOADS)
        window.script(DROP_FILES, base64.b64encode(image).decode(), LARGE_SIZE)
        window.wait_for(lambda w: "archive.bin" in w.script("return window.__record_uploads().partway;"),
                        "the large file's progress part-way")
        window.screenshot("1-uploading")
        window.wait_for(lambda w: w.script(
            "return [...document.querySelectorAll('.upload')].map((upload) => upload.dataset.uploadPhase).join() === 'done,done';"),
            "both uploads done", timeout=240)
        seen = window.script("return window.__record_uploads().phases;")
        check("archive.bin:sending" in seen, f"the relay's upload progress was never shown: {seen}")
        window.screenshot("2-uploaded")

        # The attach button's hint, on hover, covers neither the button nor the files it lists.
        window.hover(window.find(".channel__column .composer__attach"))
        window.wait_for(lambda w: w.script(
            "return getComputedStyle(document.querySelector('.channel__column .composer__attach-hint')).visibility;")
            == "visible", "the attach button's hint")
        overlaps = window.script(HINT_OVERLAPS)
        check(not overlaps, f"the attach button's hint covers {overlaps}")
        window.screenshot("2b-attach-hint")
        window.use_theme("dark")
        window.screenshot("2b-attach-hint-dark")
        window.use_theme("light")

        for name, digest in digests.items():
            expected = len(image) if name == "square.png" else LARGE_SIZE
            check(peers.stored_size(digest) == expected, f"the relay does not hold the exact bytes of {name}")

        window.find(".channel__column .composer textarea").type("Two files for you" + ENTER)
        received = other.wait_for_message("Two files for you")
        attached = {fields.get("name"): fields for fields in
                    (imeta_fields(tag) for tag in received["tags"] if tag[0] == "imeta")}
        check(set(attached) == set(digests), f"the message names other files: {json.dumps(received['tags'])}")
        for name, digest in digests.items():
            check(attached[name]["x"] == digest and digest in attached[name]["url"],
                  f"{name} is posted under another digest: {attached[name]}")
        check(attached["square.png"].get("dim") == "%dx%d" % IMAGE_SIZE, f"the image's size is not posted: {attached}")

        drawn = window.wait_for(lambda w: (lambda found: found if found and found["complete"] and found["natural"][0] else None)(
            w.script(IMAGE_DRAWN)), "the image drawn from the local media scheme")
        check(drawn["src"].startswith("zuvo-media://localhost/https%3A%2F%2F"), f"the image comes from {drawn['src']}")
        check(drawn["natural"] == list(IMAGE_SIZE), f"the image drawn is {drawn['natural']}")
        check(drawn["box"] == [str(side) for side in IMAGE_SIZE], f"the image's box was {drawn['box']}")
        window.wait_for(lambda w: w.script(
            "return [...document.querySelectorAll('.message .attachment__name')].some((n) => n.textContent === 'archive.bin');"),
            "the large file shown as a file")
        window.screenshot("3-posted")

        window.find('.message .attachment__save[aria-label="Save square.png"]').click()
        window.wait_for(lambda w: (downloads / "square.png").is_file()
                        and (downloads / "square.png").read_bytes() == image, "the image saved in Downloads")
        window.wait_for(lambda w: w.script(
            "return [...document.querySelectorAll('.attachments__said')].some((n) => n.textContent.includes('Saved square.png'));"),
            "the page saying the image was saved")
        window.screenshot("4-saved")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
