"""A mention from a second person while the window is in the background raises a desktop
notification through the test notification service on the test's session bus; clicking it
brings up the channel of the message. A screenshot is kept in the output folder.
Usage: notification_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS ZUVO_NOTIFICATION_PEER OUTPUT_FOLDER"""

import json
import pathlib
import secrets
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from child_processes import end_process  # noqa: E402
from loopback_peers import DemoPeers, NodeRelayPeer, _lines_of  # noqa: E402
from main_road_test import channel_button, check, message_shown, own_copy, sign_in  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

OPEN_CHANNEL = "return document.querySelector('.sidebar [aria-current=\"page\"]')?.dataset.channelId ?? '';"


class NotificationPeer:
    """The desktop's notification service, one command and one answer at a time."""

    def __init__(self, binary):
        self.binary = str(binary)

    def __enter__(self):
        self.process = subprocess.Popen([self.binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = _lines_of(self.process.stdout)
        check(self.lines.get(timeout=20) == "ready", "the notification service did not start")
        return self

    def __exit__(self, *failure):
        self.process.stdin.close()
        end_process(self.process)

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.lines.get(timeout=40)
        check(answer is not None and answer.startswith("ok"), f"{line}: {answer}")
        return answer[3:]


def main(zuvo, demo_peers, notification_peer, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    with NotificationPeer(notification_peer) as notices, \
            DemoPeers(demo_peers, output / "peers") as peers, \
            NodeRelayPeer(peers.authority_file) as other, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=own_copy(output / "profile")) as window:
        general, design = peers.channels["general"], peers.channels["design"]
        sign_in(window, peers)
        channel_button(window, design).click()
        window.wait_for(lambda w: w.script(OPEN_CHANNEL) == design, "design open")
        # The window as it is when another one has the desktop's focus.
        window.script("document.hasFocus = () => false;")

        other.connect(peers.relay_websocket, secrets.token_hex(32))
        other.publish_tagged(general, [["p", peers.person_key]], "Could you look at this, Demo Person?")
        shown = json.loads(notices.ask("wait 1"))
        check("in #general" in shown[0]["summary"] and shown[0]["body"].startswith("Could you look at this"),
              f"the notification reads otherwise: {shown}")
        notices.ask(f"click {shown[0]['id']}")
        window.wait_for(lambda w: w.script(OPEN_CHANNEL) == general, "the message's channel opened by the click")
        window.wait_for(lambda w: message_shown(w, "Could you look at this"), "the mentioning message shown")
        window.screenshot("1-opened-from-notification")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
