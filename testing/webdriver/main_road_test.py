"""End to end in the real window against the loopback peers, as a person would use it: sign in;
the seeded community and its channels appear; a message a second person sends (nostr-tools)
appears without a reload; a message typed in Zuvo reaches that person with a valid signature; a
send the relay refuses shows Retry, and the retry sends it; a message in another channel raises
its unread badge in two Zuvo windows signed in to the same account (after "Mark all as read" in
the first has cleared them in both), and reading it in the second clears it in the first. A screenshot of each step is kept in the output folder.
Usage: main_road_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import pathlib
import secrets
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers, NodeRelayPeer  # noqa: E402
from zuvo_webdriver import ZuvoWindow, private_environment  # noqa: E402

ENTER = "\ue007"

def sign_in(window, peers):
    shown = window.wait_for(lambda w: w.script(
        "return document.querySelector('input[name=\"email\"]') ? 'form' : document.querySelector('.sidebar') ? 'in' : '';"),
        "the sign-in form", timeout=120)
    if shown == "form":
        window.find('input[name="email"]').type(peers.email)
        window.find('input[name="password"]').type(peers.password + ENTER)
    # The element text of WebDriver leaves out text cut with an ellipsis, so names are read whole.
    # With many windows starting side by side a sign-in can take well over a minute.
    window.wait_for(lambda w: sorted(w.script(
        "return [...document.querySelectorAll('.sidebar .sidebar__label')].map((label) => label.textContent);"))
        == sorted(peers.channels), "the seeded channels in the sidebar", timeout=120)


def channel_button(window, channel):
    return window.find(f'.sidebar [data-channel-id="{channel}"]')


def open_general(window, peers):
    """Signs in and opens the seeded channel "general" with its messages shown."""
    sign_in(window, peers)
    channel_button(window, peers.channels["general"]).click()
    window.wait_for(lambda w: message_shown(w, "Good morning, everyone."), "the messages of general")


def has_badge(window, channel):
    return window.script(
        "return !!document.querySelector(`.sidebar [data-channel-id=\"${arguments[0]}\"] .badge`);", channel)


def message_shown(window, text):
    return window.script(
        "return [...document.querySelectorAll('.message__text')].some((node) => node.textContent.startsWith(arguments[0]));",
        text)


def send(window, text):
    window.find(".channel__column .composer textarea").type(text + ENTER)


def check(condition, failure):
    if not condition:
        raise AssertionError(failure)


def own_copy(folder):
    """The environment of a Zuvo that is a copy of its own, beside another one running."""
    environment = private_environment(folder)
    runtime = pathlib.Path(folder) / "runtime"
    runtime.mkdir(mode=0o700, parents=True, exist_ok=True)
    environment["XDG_RUNTIME_DIR"] = str(runtime)
    return environment


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    with DemoPeers(demo_peers, output / "peers") as peers, \
            NodeRelayPeer(peers.authority_file) as other, \
            ZuvoWindow(zuvo, output / "first", arguments=["--peers", str(peers.folder)],
                       environment=own_copy(output / "first-profile")) as window:
        general, design = peers.channels["general"], peers.channels["design"]
        sign_in(window, peers)
        window.screenshot("1-signed-in")

        channel_button(window, general).click()
        window.wait_for(lambda w: message_shown(w, "Good morning, everyone."), "the seeded messages of general")
        window.screenshot("2-general")

        other.connect(peers.relay_websocket, secrets.token_hex(32))
        other.subscribe(general)
        other.publish(general, "Hello from a second client")
        window.wait_for(lambda w: message_shown(w, "Hello from a second client"), "the second client's message")
        window.screenshot("3-message-from-another-client")

        send(window, "Hello from Zuvo")
        received = other.wait_for_message("Hello from Zuvo")
        check(received["pubkey"] == peers.person_key, f"the message is signed by {received['pubkey']}")
        check(["h", general] in received["tags"], f"the message is not in general: {received['tags']}")
        window.wait_for(lambda w: message_shown(w, "Hello from Zuvo"), "the sent message in the list")
        window.screenshot("4-message-sent")

        # Only a message is refused: the read state the page saves meanwhile goes through.
        peers.refuse_next_publish("not now")
        send(window, "A message the relay refuses at first")
        window.wait_for(lambda w: w.script("return document.querySelector('.outgoing__item[data-delivery=\"failed\"]')"
                                           " ?.textContent.includes('Retry') ?? false;"), "Retry on the refused message")
        window.screenshot("5-send-refused")
        window.find(".outgoing button.link").click()
        other.wait_for_message("A message the relay refuses at first")
        window.wait_for(lambda w: message_shown(w, "A message the relay refuses at first")
                        and not w.script("return !!document.querySelector('.outgoing');"), "the retried message sent")
        window.screenshot("6-retry-sent")

        window.find(".sidebar__mark-read").click()
        window.wait_for(lambda w: not w.script("return !!document.querySelector('.sidebar .badge');"),
                        "no unread badge after marking all as read")
        with ZuvoWindow(zuvo, output / "second", arguments=["--peers", str(peers.folder)],
                        environment=own_copy(output / "second-profile")) as second:
            sign_in(second, peers)
            second.wait_for(lambda w: not w.script("return !!document.querySelector('.sidebar .badge');"),
                            "the first window's read state in the second")
            other.publish(design, "News in design")
            window.wait_for(lambda w: has_badge(w, design), "the unread badge of design in the first window")
            second.wait_for(lambda w: has_badge(w, design), "the unread badge of design in the second window")
            window.screenshot("7-unread-badge")
            channel_button(second, design).click()
            second.wait_for(lambda w: message_shown(w, "News in design"), "the news in the second window")
            window.wait_for(lambda w: not has_badge(w, design), "the badge cleared by reading on the other device")
            second.screenshot("8-read-on-the-second-device")
            window.screenshot("9-badge-cleared-on-the-first")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
