"""The settings in the real window: dark, large text and the notification choices stay after a
reload; a wrong current password is refused with the account service's text and the right one
changes it. A screenshot of each step is kept in the output folder.
Usage: settings_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import pathlib
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers  # noqa: E402
from main_road_test import ENTER, check, own_copy, sign_in  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

CHOICES = """
const notify = JSON.parse(localStorage.getItem('zuvo.notifications') ?? 'null');
return { theme: document.querySelector('.window')?.dataset.theme, size: document.documentElement.style.fontSize,
         everywhere: notify?.everywhere, here: notify?.communities?.[arguments[0]] };
"""


def open_settings(window):
    window.find('.sidebar button[aria-label="Settings"]').click()
    window.wait_for(lambda w: w.script("return !!document.querySelector('dialog[open] .settings__password');"),
                    "the settings")


def change_password(window, current, chosen):
    """Fills the form and sends it with Enter in its last field, as from the keyboard."""
    for name, value in (("current-password", current), ("new-password", chosen), ("repeat-password", chosen + ENTER)):
        field = window.find(f'.settings__password input[name="{name}"]')
        field.clear()
        field.type(value)


def password_answer(window):
    return window.script("return document.querySelector('.settings__password [role=alert], "
                         ".settings__password [role=status]')?.textContent ?? '';")


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    with DemoPeers(demo_peers, output / "peers") as peers, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=own_copy(output / "profile")) as window:
        sign_in(window, peers)
        open_settings(window)
        window.find('dialog input[name="theme"][value="dark"]').click()
        window.find('dialog input[name="text-size"][value="large"]').click()
        window.find('dialog input[name="notify"][value="none"]').click()
        window.script("const select = document.querySelector('.settings__community select');"
                      "select.value = 'all'; select.dispatchEvent(new Event('change', { bubbles: true }));")
        window.screenshot("1-settings-dark-large")
        here = peers.relay_origin + "/"
        expected = {"theme": "dark", "size": "125%", "everywhere": "none", "here": "all"}
        chosen = window.script(CHOICES, here)
        check(chosen == expected, f"the choices are {chosen}")

        window.reload()
        sign_in(window, peers)
        check(window.script(CHOICES, here) == expected, f"after a reload the choices are {window.script(CHOICES, here)}")

        open_settings(window)
        change_password(window, "not-the-password", "a-new-password-1")
        refused = window.wait_for(lambda w: password_answer(w), "the answer to a wrong password")
        check("changed" not in refused, f"a wrong password was taken: {refused}")
        window.screenshot("2-wrong-password")
        change_password(window, peers.password, "a-new-password-1")
        window.wait_for(lambda w: password_answer(w) == "Your password is changed.", "the password changed")
        window.screenshot("3-password-changed")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
