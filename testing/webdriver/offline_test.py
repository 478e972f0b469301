"""The window without the network, in the real window against the loopback peers: the relay
stopped while the window is open shows "Reconnecting…" and a message sent meanwhile fails with
Retry, while what was shown stays shown (the person's last message still in view); started again, the window is live by itself and a message goes through. Zuvo started again
with the account service and the relay both stopped opens signed in with the channels and
messages it showed and the unsent message, says "Offline", and once the peers are started is live
without a restart. Screenshots in light and dark.
Usage: offline_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import pathlib
import secrets
import shutil
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers, NodeRelayPeer  # noqa: E402
from main_road_test import check, message_shown, open_general, own_copy, send  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

UNSENT = "Written while the relay is away"
SENT_BEFORE = "Sent while the relay is there"


def shown_texts(window):
    return window.script("return [...document.querySelectorAll('.channel .message__text')].map((node) => node.textContent.trim());")


def in_view(window, text):
    """True when the message's row is within the list's visible part."""
    return window.script(
        "const list = document.querySelector('.channel .message-list');"
        "const node = [...list.querySelectorAll('.message__text')].find((node) => node.textContent.startsWith(arguments[0]));"
        "if (!node) return false;"
        "const outer = list.getBoundingClientRect(), inner = node.getBoundingClientRect();"
        "return inner.top >= outer.top && inner.bottom <= outer.bottom;", text)


def check_reconnecting_head(window):
    """The community's name whole above its connection state, wide and narrow, light and dark."""
    for width, height in ((1400, 900), (700, 500)):
        window.command("POST", "/window/rect", {"width": width, "height": height})
        window.wait_for(lambda w: w.script("return window.innerWidth;") <= width, f"the window at {width} px")
        if width < 1000:
            window.find('.rail button[aria-label="Channels"]').click()
            window.wait_for(lambda w: w.script("return !!document.querySelector('.sidebar');"), "the unfolded sidebar")
        for theme in ("light", "dark"):
            window.use_theme(theme)
            window.screenshot(f"1-relay-away-{width}x{height}-{theme}")
        cut = window.script("const name = document.querySelector('.sidebar__community');"
                            "return name.scrollWidth > name.clientWidth;")
        check(not cut, f"the community's name is cut beside its connection state at {width} px")
    window.use_theme("light")
    window.command("POST", "/window/rect", {"width": 1200, "height": 800})


def check_kept(window, shown, when):
    """Each message shown before is shown once."""
    now = shown_texts(window)
    check(all(now.count(text) == 1 for text in shown), f"{when} the list reads {now}, not each of {shown} once")


def connection(window):
    return window.script("return document.querySelector('.sidebar__connection')?.textContent.trim() ?? 'live';")


def failed_outgoing(window):
    return window.script(
        "return [...document.querySelectorAll('.outgoing__item[data-delivery=\"failed\"]')]"
        ".map((item) => item.textContent.replace(/\\s+/g, ' ').trim());")


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    profile = output / "profile"
    with DemoPeers(demo_peers, output / "peers") as peers:
        general = peers.channels["general"]
        with ZuvoWindow(zuvo, output / "first", arguments=["--peers", str(peers.folder)],
                        environment=own_copy(profile)) as window:
            open_general(window, peers)
            # A list longer than the window, the person's own message last.
            with NodeRelayPeer(peers.authority_file) as other:
                other.connect(peers.relay_websocket, secrets.token_hex(32))
                for number in range(1, 11):
                    other.publish(general, f"Earlier news {number}")
            window.wait_for(lambda w: message_shown(w, "Earlier news 10"), "the earlier messages")
            # Messages of one second go by their ids: the person's own comes a second later.
            time.sleep(1.1)
            send(window, SENT_BEFORE)
            window.wait_for(lambda w: message_shown(w, SENT_BEFORE)
                            and not w.script("return !!document.querySelector('.outgoing__item');"),
                            "the message sent before the relay goes")
            shown = [text for text in shown_texts(window) if text.startswith(("Earlier news", SENT_BEFORE))]
            # The copy of what is shown is written a moment after it arrives.
            time.sleep(2)
            peers.set_down(True)
            window.wait_for(lambda w: connection(w) == "Reconnecting…", "the lost relay said", timeout=10)
            send(window, UNSENT)
            window.wait_for(lambda w: any(UNSENT in item and "Retry" in item for item in failed_outgoing(w)),
                            "the message sent while the relay is away failed with Retry")
            time.sleep(1)
            window.screenshot("1-relay-away")
            check_kept(window, shown, "with the relay away")
            check(in_view(window, SENT_BEFORE), "the message sent before the relay went is out of view")
            check_reconnecting_head(window)
            peers.set_down(False)
            window.wait_for(lambda w: connection(w) == "live", "live again by itself", timeout=30)
            with NodeRelayPeer(peers.authority_file) as other:
                other.connect(peers.relay_websocket, secrets.token_hex(32))
                other.subscribe(general)
                send(window, "Sent once the relay is back")
                other.wait_for_message("Sent once the relay is back")
                # The channel's subscription resumed: another person's message arrives live.
                other.publish(general, "News once the relay is back")
                window.wait_for(lambda w: message_shown(w, "News once the relay is back"), "a message arriving live again")
            window.wait_for(lambda w: message_shown(w, "Sent once the relay is back"), "the message in the list")
            window.wait_for(lambda w: in_view(w, "Sent once the relay is back"), "the newest message in view")
            time.sleep(1)
            check_kept(window, shown + ["Sent once the relay is back", "News once the relay is back"], "with the relay back")
            window.screenshot("2-relay-back")
            time.sleep(2)

        peers.set_down(True, accounts_too=True)
        # With both peers away the start waits out their connection limits, longer on a busy machine.
        with ZuvoWindow(zuvo, output / "second", arguments=["--peers", str(peers.folder)],
                        environment=own_copy(profile), timeout=150) as window:
            window.wait_for(lambda w: w.script("return !!document.querySelector('.sidebar');"),
                            "the signed-in window without the peers")
            labels = window.script("return [...document.querySelectorAll('.sidebar .sidebar__label')]"
                                   ".map((label) => label.textContent);")
            check(sorted(labels) == sorted(peers.channels), f"the saved channels read {labels}")
            try:
                window.wait_for(lambda w: message_shown(w, "Good morning, everyone.")
                                and message_shown(w, "Sent once the relay is back"), "the saved messages of general")
            finally:
                window.screenshot("3-started-offline")
            window.wait_for(lambda w: any(UNSENT in item for item in failed_outgoing(w)), "the unsent message kept")
            window.wait_for(lambda w: connection(w) == "Offline", "the community offline")
            window.screenshot("3-started-offline")
            window.use_theme("dark")
            window.screenshot("4-started-offline-dark")
            window.use_theme("light")

            peers.set_down(False, accounts_too=True)
            window.wait_for(lambda w: connection(w) == "live", "live without a restart", timeout=40)
            with NodeRelayPeer(peers.authority_file) as other:
                other.connect(peers.relay_websocket, secrets.token_hex(32))
                other.publish(general, "Welcome back")
                window.wait_for(lambda w: message_shown(w, "Welcome back"), "a message arriving live")
            window.screenshot("5-live-again")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
