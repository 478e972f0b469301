"""A direct message in the real window against the loopback peers: "+ New message" with a second
person (nostr-tools) opens a conversation the relay creates; it shows in the sidebar under that
person's name, and both people write in it and read each other. Screenshots in light and dark.
Usage: direct_message_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import pathlib
import secrets
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers, NodeRelayPeer  # noqa: E402
from main_road_test import check, message_shown, open_general, own_copy, send  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

NAME = "Quinn Second"


def direct_messages(window):
    return window.script(
        "return [...document.querySelectorAll('.sidebar [data-channel-id]')].filter((node) =>"
        " node.querySelector('.sidebar__label')?.textContent.includes(arguments[0]))"
        ".map((node) => node.dataset.channelId);", NAME)


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    with DemoPeers(demo_peers, output / "peers") as peers, \
            NodeRelayPeer(peers.authority_file) as other, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=own_copy(output / "profile")) as window:
        general = peers.channels["general"]
        open_general(window, peers)
        other.connect(peers.relay_websocket, secrets.token_hex(32))
        other.profile(NAME)
        other.publish(general, "Hi, I am new here")
        window.wait_for(lambda w: message_shown(w, "Hi, I am new here"), "the second person's message")

        window.script("[...document.querySelectorAll('.sidebar__add')].find((b) => b.textContent === '+ New message').click();")
        window.wait_for(lambda w: w.find('dialog[open] input[name="people-filter"]'), "the new message dialog")
        window.find('dialog[open] input[name="people-filter"]').type("Quinn")
        window.wait_for(lambda w: w.script(
            "return [...document.querySelectorAll('dialog[open] .people label')].some((label) =>"
            " label.textContent.includes(arguments[0]));", NAME), "the second person to choose")
        window.script("document.querySelector('dialog[open] .people input[type=checkbox]').click();")
        window.screenshot("1-new-message")
        window.script("document.querySelector('dialog[open] button[type=submit]').click();")
        window.wait_for(lambda w: w.script("const dialog = document.querySelector('dialog[open]');"
                                           " return !dialog || !!dialog.querySelector('[role=alert]');"),
                        "the conversation opened, or why not")
        failure = window.script("return document.querySelector('dialog[open] [role=alert]')?.textContent ?? '';")
        check(failure == "", f"the conversation did not open: {failure}")
        direct = window.wait_for(lambda w: direct_messages(w), "the conversation in the sidebar")[0]
        check(direct == other.wait_for_direct(), f"the relay lists the second person in another channel than {direct}")
        window.wait_for(lambda w: w.script("return document.querySelector('.channel__name')?.textContent ?? '';")
                        .strip().endswith(NAME), "the conversation open under the person's name")

        other.subscribe(direct)
        send(window, "Just between us")
        received = other.wait_for_message("Just between us")
        check(["h", direct] in received["tags"] and received["pubkey"] == peers.person_key,
              f"the message reached the conversation as {received}")
        other.publish(direct, "Sure, between us")
        window.wait_for(lambda w: message_shown(w, "Sure, between us"), "the second person's answer")
        window.screenshot("2-conversation")
        window.use_theme("dark")
        window.screenshot("3-conversation-dark")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
