"""End to end in the real window against the demo's own peers, as scripts/demo runs them (no test
commands: the peers admit huddles and keep their state by themselves): signed in, every screen the
demo seeds shows what it should: the project's read-me, the staff console's reports, a pairing QR
that decodes back to the link shown, a huddle whose roster a seeded member joins, the direct
messages with Robin, the second community and the busy channel's history. The peers and the
window then stop and start again on the same folders, and the window opens signed in to the same
community, on the channel it was left on, with the same password still good. A screenshot of each
step is kept in the output folder.
Usage: demo_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import json
import pathlib
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from huddle_test import BAR, ROSTER, click_button  # noqa: E402
from loopback_peers import DemoPeers  # noqa: E402
from main_road_test import ENTER, channel_button, check, message_shown, own_copy  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402


def shown(window, css, text):
    return window.script(
        "return [...document.querySelectorAll(arguments[0])].some((node) => node.textContent.includes(arguments[1]));",
        css, text)


def sign_in(window, peers):
    window.wait_for(lambda w: w.script("return !!document.querySelector('input[name=\"email\"]');"), "the sign-in form")
    window.find('input[name="email"]').type(peers.email)
    window.find('input[name="password"]').type(peers.password + ENTER)
    window.wait_for(lambda w: w.script("return !!document.querySelector('.sidebar');"), "the signed-in window")


def open_channel(window, channel, text):
    window.wait_for(lambda w: w.script("return !!document.querySelector(`.sidebar [data-channel-id=\"${arguments[0]}\"]`);",
                                       channel), "the channel in the sidebar")
    channel_button(window, channel).click()
    window.wait_for(lambda w: message_shown(w, text), f"'{text}' in the channel")


def check_project(window, peers):
    open_channel(window, peers.channels["general"], "The helpers live in the tools project.")
    window.find('.sidebar [data-project="tools"]').click()
    window.wait_for(lambda w: w.script("return document.querySelector('.readme h1')?.textContent;") == "Tools",
                    "the project's read-me")
    window.wait_for(lambda w: shown(w, ".project", "src") and shown(w, ".project", "docs"), "the project's folders")
    window.screenshot("1-project")


def check_staff(window):
    window.wait_for(lambda w: w.script("return !!document.querySelector('.sidebar__staff');"), "the staff console")
    window.find(".sidebar__staff").click()
    window.wait_for(lambda w: w.script("return document.querySelectorAll('.staff__report').length;") >= 2,
                    "the reports to handle")
    window.screenshot("2-staff-reports")
    window.script("document.querySelector('.staff button[aria-label=\"Close\"], [role=dialog] button[aria-label=\"Close\"]').click();")


def check_pairing(window, output):
    window.find('.sidebar button[aria-label="Settings"]').click()
    # With two communities the settings are taller than the window: the button is below the fold.
    window.wait_for(lambda w: w.script("return !!document.querySelector('.settings__pair');"), "the settings")
    window.script("document.querySelector('.settings__pair').scrollIntoView();")
    window.find(".settings__pair").click()
    window.wait_for(lambda w: w.script("return !!document.querySelector('.pairing__qr svg');"), "the pairing code")
    link = window.script("return document.querySelector('.pairing__link code').textContent;")
    picture = window.screenshot("3-pairing-qr")
    decoded = subprocess.run(["zbarimg", "--quiet", "--raw", str(picture)], capture_output=True, text=True)
    check(decoded.stdout.strip() == link, f"the QR code reads {decoded.stdout.strip()!r}, the link is {link!r}")
    window.find(".pairing__cancel").click()
    window.wait_for(lambda w: w.script("return !!document.querySelector('.pairing__close');"), "the pairing cancelled")
    window.find(".pairing__close").click()
    window.reload()


def check_huddle(window, peers):
    main_window = window.current_window()
    open_channel(window, peers.channels["design"], "The spacing looks right to me.")
    click_button(window, ".huddle-bar", "Start a huddle")
    window.wait_for(lambda w: w.script(BAR)["phase"] == "connected", "the huddle admitted")
    huddle_window = window.wait_for(
        lambda w: next((handle for handle in w.window_handles() if handle != main_window), None), "the huddle window")
    window.switch_to(huddle_window)
    window.wait_for(lambda w: [row["name"] for row in w.script(ROSTER)] == ["Demo Person (you)", "Sam"],
                    "Sam joining the roster", timeout=60)
    window.screenshot("4-huddle-roster")
    click_button(window, ".huddle-window__actions", "Leave")
    window.switch_to(main_window)
    window.wait_for(lambda w: huddle_window not in w.window_handles(), "the huddle window closed")


def check_direct_messages(window, peers):
    open_channel(window, peers.settings["direct_messages"]["Robin"], "Sure, start one whenever you like.")
    window.screenshot("5-direct-messages")


def check_second_community(window):
    window.find('.rail__community[aria-label="Makers Corner"]').click()
    window.wait_for(lambda w: shown(w, ".sidebar__community", "Makers Corner"), "the second community")
    window.find('.rail__community[aria-label="Zuvo Demo"]').click()
    window.wait_for(lambda w: shown(w, ".sidebar__community", "Zuvo Demo"), "back in the demo community")


def check_history(window, peers):
    open_channel(window, peers.channels["busy"], "Message 3000 of the busy channel")
    window.screenshot("6-busy-history")


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    state, profile = output / "state", output / "profile"
    arguments = ["--peers", str(state), "--mock-capture-devices"]
    with DemoPeers(demo_peers, state, timeout=60, test_commands=False) as peers, \
            ZuvoWindow(zuvo, output / "first", arguments=arguments, environment=own_copy(profile)) as window:
        first_password = peers.password
        sign_in(window, peers)
        check_project(window, peers)
        check_staff(window)
        check_pairing(window, output)
        check_huddle(window, peers)
        check_direct_messages(window, peers)
        check_second_community(window)
        check_history(window, peers)
        relay_key = json.loads((state / "state.json").read_text())["keys"]["relay"]

    with DemoPeers(demo_peers, state, timeout=60, test_commands=False) as peers, \
            ZuvoWindow(zuvo, output / "second", arguments=arguments, environment=own_copy(profile)) as window:
        check(peers.password == first_password, "the second start made a new password")
        check(json.loads((state / "state.json").read_text())["keys"]["relay"] == relay_key,
              "the second start made a new community relay key")
        window.wait_for(lambda w: w.script("return !!document.querySelector('.sidebar');"), "the window signed in")
        check(not window.script("return !!document.querySelector('input[name=\"password\"]');"),
              "the second start asks for the password")
        window.wait_for(lambda w: message_shown(w, "Message 3000 of the busy channel"), "the channel left open, busy")
        check(shown(window, ".sidebar__community", "Zuvo Demo"), "the second start shows another community")
        window.screenshot("7-second-start")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
