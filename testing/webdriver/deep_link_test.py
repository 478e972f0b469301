"""zuvo: links in the real window, each handed to the running copy by a second start of the
program, which ends. On the sign-in screen a channel link waits, a malformed invitation link is
answered with a plain text, and an invitation link made in the account stand-in opens the accept
form with the invitation looked up; accepting it makes the account and signs in, and the waiting
channel opens. Signed in, an invitation link shows the invitation on the Account page with what
accepting needs, and a link it cannot read is answered with a text. Screenshots of each step are
kept in the output folder.
Usage: deep_link_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import pathlib
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers  # noqa: E402
from main_road_test import ENTER, check, message_shown, own_copy  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

NEWCOMER = "newcomer@zuvo.test"
SECOND = "second@zuvo.test"


def hand_over(zuvo, link, environment):
    """Starts a second copy with the link; it hands the link to the running one and ends."""
    ended = subprocess.run([zuvo, link], env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, timeout=60)
    check(ended.returncode == 0, f"the second start ended with {ended.returncode}: {ended.stdout}")


def text_of(window, css):
    return window.script("return document.querySelector(arguments[0])?.textContent ?? '';", css)


def accept_on_the_sign_in_screen(zuvo, window, peers, environment):
    window.wait_for(lambda w: w.script("return !!document.querySelector('input[name=\"email\"]');"),
                    "the sign-in form")
    host = peers.relay_origin.removeprefix("https://")
    hand_over(zuvo, f"zuvo://channel/{host}/{peers.channels['design']}", environment)
    window.wait_for(lambda w: "Sign in to open the link you followed." in text_of(w, ".signin__card"),
                    "the channel link waiting for sign-in")

    hand_over(zuvo, "zuvo://invite/not.a.token", environment)
    window.wait_for(lambda w: "could not understand the link" in text_of(w, ".signin__card [role=alert]"),
                    "the text for a malformed invitation link")
    window.screenshot("1-signed-out-links")

    token = peers.invite(NEWCOMER, "moderator")
    hand_over(zuvo, f"zuvo://invite/{token}", environment)
    window.wait_for(lambda w: NEWCOMER in text_of(w, "dialog .account__details"), "the invitation looked up")
    details = text_of(window, "dialog .account__details")
    check(host in details and "moderator" in details, f"the invitation shows {details}")
    check(window.script("return document.querySelector('input[name=\"invitation-token\"]').value;") == token,
          "the token is not filled in")
    window.screenshot("2-invitation-from-a-link")

    window.find('input[name="invitation-name"]').type("New Comer")
    window.find('input[name="invitation-password"]').type("a-long-password-1" + ENTER)
    window.wait_for(lambda w: message_shown(w, "The spacing looks right to me."),
                    "signed in by the invitation, with the waiting channel open")
    check("design" in text_of(window, ".channel__name"), "the open channel is not design")
    window.screenshot("3-accepted-and-channel-opened")


def invitation_while_signed_in(zuvo, window, peers, environment):
    hand_over(zuvo, f"zuvo://invite/{peers.invite(SECOND, 'member')}", environment)
    window.wait_for(lambda w: SECOND in text_of(w, ".account .account__details"),
                    "the invitation on the Account page")
    explained = text_of(window, 'section[aria-labelledby="received-title"]')
    check(f"It makes a new account for {SECOND}: sign out" in explained, f"the Account page says {explained}")
    check(window.script("return !!document.querySelector('.workspace .rail');"), "no longer signed in")
    window.screenshot("4-invitation-while-signed-in")

    window.find('.account [aria-label="Close account"]').click()
    hand_over(zuvo, "zuvo://somewhere/else", environment)
    window.wait_for(lambda w: "could not understand the link" in text_of(w, ".workspace__link-failure"),
                    "the text for a link not understood")
    window.screenshot("5-link-not-understood")


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    environment = own_copy(output / "profile")
    with DemoPeers(demo_peers, output / "peers") as peers, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=environment) as window:
        accept_on_the_sign_in_screen(zuvo, window, peers, environment)
        invitation_while_signed_in(zuvo, window, peers, environment)
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
