"""End to end in the real window against the loopback peers: an invitation sent from the Account
page of one account and accepted by a second person in a Zuvo of their own (its own D-Bus session
and keyring, as another computer would have), which makes their account and offers them a way into
the community's channels; the first sees it accepted. A new community's address is checked as it
is typed, a taken one refused, a free one created. A screenshot of each step is kept in the output
folder.
Usage: account_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import os
import pathlib
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import SOURCE_DIR, DemoPeers  # noqa: E402
from main_road_test import ENTER, sign_in  # noqa: E402
from zuvo_webdriver import ZuvoWindow, private_environment  # noqa: E402

NEWCOMER = "newcomer@zuvo.test"


def check(condition, failure):
    if not condition:
        raise AssertionError(failure)


def invitation_status(window, email):
    return window.script(
        "return [...document.querySelectorAll('.account__invitations tr[data-status]')]"
        ".find((row) => row.cells[0].textContent === arguments[0])?.dataset.status ?? '';", email)


def slug_verdict(window):
    return window.script("return document.getElementById('community-slug-verdict')?.textContent.trim() ?? '';")


def open_account(window):
    window.find('.rail [aria-label="Account"]').click()
    window.wait_for(lambda w: w.script("return !!document.querySelector('.account__invitations');"),
                    "the invitations of the community")


def another_computer():
    """A session bus, keyring and data folders of their own, so that nobody is signed in there."""
    environment = dict(os.environ)
    environment.pop("ZUVO_INSIDE_TEST_SESSION", None)
    environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return environment


def accept(zuvo, peers, token, output):
    with ZuvoWindow(zuvo, output, arguments=["--peers", str(peers.folder)],
                    environment=another_computer(),
                    driver_prefix=[str(SOURCE_DIR / "scripts" / "with-test-services")]) as window:
        window.wait_for(lambda w: w.script("return !!document.querySelector('input[name=\"email\"]');"),
                        "the newcomer's sign-in form")
        window.script("[...document.querySelectorAll('.signin__links button')]"
                      ".find((button) => button.textContent === 'Have an invitation?').click();")
        window.find('input[name="invitation-token"]').type(token + ENTER)
        window.wait_for(lambda w: w.script("return document.querySelector('.account__details')?.textContent ?? '';"),
                        "the invitation's details")
        details = window.script("return document.querySelector('.account__details').textContent;")
        check(NEWCOMER in details, f"the invitation shows {details}")
        window.screenshot("1-invitation-shown")
        window.find('input[name="invitation-name"]').type("New Comer")
        window.find('input[name="invitation-password"]').type("a-long-password-1" + ENTER)
        window.wait_for(lambda w: w.script("return !!document.querySelector('.workspace .rail__community');"),
                        "the newcomer signed in")
        # The account names no community for the newcomer: its relay document does.
        window.wait_for(lambda w: w.script(
            "return document.querySelector('.sidebar__community')?.textContent.trim() ?? '';") == "Zuvo Demo",
            "the community by its name")
        window.screenshot("2-signed-in-by-the-invitation")

        # The newcomer is in no channel yet: each offers a way in where the composer would be, and
        # a refused join is shown in the relay's words beside it.
        general = f'.sidebar [data-channel-id="{peers.channels["general"]}"]'
        # The community's name comes with its relay document, its channels a moment later.
        window.wait_for(lambda w: w.script("return !!document.querySelector(arguments[0]);", general),
                        "the community's channels")
        window.find(general).click()
        window.wait_for(lambda w: w.script("return !!document.querySelector('.channel__join button');"),
                        "the way into the channel")
        check(not window.script("return !!document.querySelector('.channel__column .composer');"),
              "the newcomer is offered a composer the relay would refuse")
        peers.refuse_next_publish("a moderator adds members here", kind=9021)
        window.find(".channel__join button").click()
        window.wait_for(lambda w: w.script(
            "return document.querySelector('.channel__join-failure').textContent.trim();")
            == "blocked: a moderator adds members here", "the refused join in the relay's words")
        window.screenshot("3-join-refused")
        window.use_theme("dark")
        window.screenshot("3-join-refused-dark")
        window.use_theme("light")
        window.find(".channel__join button").click()
        window.wait_for(lambda w: w.script(
            "return document.querySelector('.channel__join-text').textContent.trim().startsWith('Asked to join');"),
            "the join asked")
        check(window.script("return document.querySelector('.channel__join-failure').textContent;") == "",
              "the refusal stays after the join was asked")
        window.screenshot("4-join-asked")


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    with DemoPeers(demo_peers, output / "peers") as peers, \
            ZuvoWindow(zuvo, output / "inviter", arguments=["--peers", str(peers.folder)],
                       environment=private_environment(output / "profile")) as window:
        sign_in(window, peers)
        open_account(window)
        window.screenshot("1-account")

        window.find('input[name="invite-email"]').type(NEWCOMER + ENTER)
        window.wait_for(lambda w: invitation_status(w, NEWCOMER) == "pending", "the invitation listed as pending")
        window.screenshot("2-invitation-sent")

        window.find('input[name="community-name"]').type("Taken")
        window.wait_for(lambda w: slug_verdict(w) == "That address is taken. Choose another.", "the taken address refused")
        window.screenshot("3-address-taken")
        slug = window.find('input[name="community-slug"]')
        slug.clear()
        slug.type("field-notes")
        window.wait_for(lambda w: slug_verdict(w) == "Available: field-notes.zuvo.test", "the free address")
        window.find('section[aria-labelledby="new-community-title"] button[type="submit"]').click()
        # The new community joins the rail by its name and opens at once.
        window.wait_for(lambda w: w.script(
            "return document.querySelector('.sidebar__community')?.textContent.trim() ?? '';") == "Taken",
            "the created community open")
        rail = window.script("return [...document.querySelectorAll('.rail__community')].map((b) => b.getAttribute('aria-label'));")
        check("Taken" in rail, f"the rail shows {rail}")
        window.screenshot("4-community-created")

        # Adding a community that does not answer says so without moving the buttons under the pointer.
        window.find('.rail button[aria-label="Add a community"]').click()
        buttons = "return [...document.querySelectorAll('dialog[open] .sheet__end button')].map((b) => Math.round(b.getBoundingClientRect().top));"
        before = window.script(buttons)
        window.find('dialog[open] input[name="community-address"]').type("nowhere.zuvo.test" + ENTER)
        window.wait_for(lambda w: w.script("return document.querySelector('dialog[open] [role=alert]')?.textContent.trim() ?? '';"),
                        "the lookup's failure")
        check(window.script(buttons) == before, f"the dialog's buttons moved from {before} to {window.script(buttons)}")
        window.screenshot("4b-community-not-found")
        window.find('dialog[open] .sheet__end button[type="button"]').click()

        accept(zuvo, peers, peers.invitation_token(NEWCOMER), output / "newcomer")

        window.find(".rail__community").click()
        open_account(window)
        window.wait_for(lambda w: invitation_status(w, NEWCOMER) == "accepted", "the invitation accepted")
        window.screenshot("5-invitation-accepted")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
