"""zuvo: links in the real window: a second start of the program with a link hands it to the first
and ends, and the first opens the channel the link names; a link it cannot read is answered with
a plain text. Screenshots of each step are kept in the output folder.
Usage: deep_link_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import pathlib
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers  # noqa: E402
from main_road_test import check, message_shown, own_copy, sign_in  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402


def hand_over(zuvo, link, environment):
    """Starts a second copy with the link; it hands the link to the running one and ends."""
    ended = subprocess.run([zuvo, link], env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, timeout=60)
    check(ended.returncode == 0, f"the second start ended with {ended.returncode}: {ended.stdout}")


def shown_alert(window):
    return window.script("return document.querySelector('.workspace__link-failure')?.textContent ?? '';")


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    environment = own_copy(output / "profile")
    with DemoPeers(demo_peers, output / "peers") as peers, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=environment) as window:
        sign_in(window, peers)
        host = peers.relay_origin.removeprefix("https://")
        design = peers.channels["design"]

        hand_over(zuvo, f"zuvo://channel/{host}/{design}", environment)
        window.wait_for(lambda w: message_shown(w, "The spacing looks right to me."), "design opened by the link")
        check(window.script("return document.querySelector('.channel__name')?.textContent.includes('design');"),
              "the open channel is not design")
        window.screenshot("1-channel-opened-by-a-link")

        hand_over(zuvo, "zuvo://somewhere/else", environment)
        window.wait_for(lambda w: "could not understand the link" in shown_alert(w), "the text for a link not understood")
        window.screenshot("2-link-not-understood")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
