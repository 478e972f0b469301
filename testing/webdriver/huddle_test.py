"""A huddle in the real windows against the loopback peers: started from a channel's header, the
relay admits the person, the huddle window opens with the roster, follows a second person
joining and leaving as the relay tells it, and the person's own mute, which silences the level
the window measures from the microphone (the web engine's generated one); the media connection
the relay offers, which this web engine cannot make, is said to have failed; the channel's header
shows who is in the huddle, and leaving closes the window. Screenshots of both windows are kept in the
output folder.
Usage: huddle_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import pathlib
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers  # noqa: E402
from main_road_test import check, open_general, own_copy  # noqa: E402
from settings_test import open_settings  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

ESCAPE = "\ue00c"

BAR = """
const bar = document.querySelector('.huddle-bar');
const status = bar?.querySelector('.huddle-bar__status');
return { phase: status?.dataset.huddlePhase ?? '', people: bar?.querySelector('.huddle-bar__people')?.textContent ?? '',
         buttons: [...(bar?.querySelectorAll('button') ?? [])].map((button) => button.textContent.trim()) };
"""

ROSTER = """
return [...document.querySelectorAll('.huddle-window__person')].map((row) => ({
  name: row.querySelector('.huddle-window__name').textContent, muted: !!row.querySelector('.huddle-window__muted') }));
"""

OWN_LEVEL = """
return Number(document.querySelector('.huddle-window__person .huddle-window__level')?.getAttribute('aria-valuenow') ?? -1);
"""

NO_SOUND = "return document.querySelector('.huddle-window__no-sound')?.textContent ?? '';"
PHASE_TEXT = "return document.querySelector('.huddle-window__phase')?.textContent.trim() ?? '';"
# Nothing listens at the sound server's address, and Debian's web engine may have no WebRTC:
# either way the window must say there is no sound, and why.
NO_SOUND_REASONS = ("Zuvo couldn't reach the huddle's sound server", "This copy of Zuvo can't carry live sound")

PHASE = "return document.querySelector('.huddle-window__phase')?.dataset.phase ?? '';"


def click_button(window, scope, text):
    window.script("""
const [scope, text] = arguments;
[...document.querySelectorAll(scope + ' button')].find((button) => button.textContent.trim() === text).click();
""", scope, text)


def names(window):
    return [row["name"] for row in window.script(ROSTER)]


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    profile = output / "profile"
    with DemoPeers(demo_peers, output / "peers") as peers, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder), "--mock-capture-devices"],
                       environment=own_copy(profile)) as window:
        robin = peers.others["Robin"]
        open_general(window, peers)
        main_window = window.current_window()

        peers.huddle_admit()
        # Nothing listens there: whatever the web engine can do, the connection fails and says so.
        peers.huddle_video("wss://127.0.0.1:9/", "demo-token")
        click_button(window, ".huddle-bar", "Start a huddle")
        window.wait_for(lambda w: w.script(BAR)["phase"] == "connected", "the huddle connected in the channel's header")
        check(window.script(BAR)["people"] == "you", f"the header names others: {window.script(BAR)}")

        huddle_window = window.wait_for(
            lambda w: next((handle for handle in w.window_handles() if handle != main_window), None), "the huddle window")
        window.switch_to(huddle_window)
        window.wait_for(lambda w: w.script(PHASE) == "connected" and names(w) == ["Demo Person (you)"],
                        "the huddle window's roster of the person alone")
        window.wait_for(lambda w: w.script(OWN_LEVEL) > 0, "the person's level from the microphone", timeout=30)
        reason = window.wait_for(lambda w: w.script(NO_SOUND) if w.script(NO_SOUND).startswith(NO_SOUND_REASONS) else None,
                                 "the reason there is no sound", timeout=30)
        check(window.script(PHASE_TEXT) == "Connected without sound", f"the huddle window says: {window.script(PHASE_TEXT)}")
        check("WebSocket" not in reason and "Error" not in reason, f"the reason is technical: {reason}")
        window.screenshot("0-no-media-connection")

        peers.huddle_send({"type": "joined", "peers": [{"peer_index": 1, "pubkey": robin}]})
        window.wait_for(lambda w: names(w) == ["Demo Person (you)", "Robin"], "Robin joining the huddle")
        click_button(window, ".huddle-window__actions", "Mute")
        window.wait_for(lambda w: w.script(ROSTER)[0]["muted"], "the person's row muted")
        window.wait_for(lambda w: w.script(OWN_LEVEL) == 0, "the person's level silenced by the mute")
        window.screenshot("1-huddle-window")

        window.switch_to(main_window)
        window.wait_for(lambda w: w.script(BAR)["people"] == "you, Robin", "the header naming Robin too")
        topic = window.script("const about = document.querySelector('.channel__about'); return about ? about.getBoundingClientRect().width : null;")
        check(topic is None or topic >= 120, f"the channel's topic is squeezed to {topic}px by the huddle")
        check("Unmute" in window.script(BAR)["buttons"], f"the header does not show the mute: {window.script(BAR)}")
        window.screenshot("2-channel-in-huddle")
        # The huddle window follows the dark theme, and still says there is no sound.
        open_settings(window)
        window.find('dialog input[name="theme"][value="dark"]').click()
        window.keys(ESCAPE)
        window.wait_for(lambda w: not w.script("return !!document.querySelector('dialog[open]');"), "the settings closed")
        window.switch_to(huddle_window)
        window.wait_for(lambda w: w.script("return document.documentElement.dataset.theme;") == "dark", "the dark huddle window")
        check(window.script(PHASE_TEXT) == "Connected without sound", "the dark huddle window says it is connected")
        window.screenshot("3-no-sound-dark")
        window.switch_to(main_window)

        peers.huddle_send({"type": "left", "peer_index": 1})
        window.wait_for(lambda w: w.script(BAR)["people"] == "you", "Robin leaving, in the header")
        window.switch_to(huddle_window)
        window.wait_for(lambda w: names(w) == ["Demo Person (you)"], "Robin leaving, in the huddle window")
        click_button(window, ".huddle-window__actions", "Leave")

        window.switch_to(main_window)
        window.wait_for(lambda w: "Start a huddle" in w.script(BAR)["buttons"], "the huddle ended in the header")
        window.wait_for(lambda w: huddle_window not in w.window_handles(), "the huddle window closed")

        logs = list(profile.rglob("huddle-diagnostics.log"))
        check(logs and " main " in logs[0].read_text(), f"the page's reports are not in the diagnostics log: {logs}")
        check("media-connect-failed" in logs[0].read_text(), "the sound's technical failure is not in the diagnostics log")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
