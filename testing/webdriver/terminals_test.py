"""End to end in the real window: a terminal beside a conversation runs the person's shell, which
knows the conversation it was opened from; after its pane changes size `stty size` reports the
emulator's new size; a second terminal joins the same pane; closing the pane ends both shells with
their owner. A call posted through the bridge that gives a key twice is refused by the argument
decoder. A screenshot of each step is kept in the output folder.
Usage: terminals_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import os
import pathlib
import re
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers  # noqa: E402
from main_road_test import ENTER, channel_button, check, own_copy, sign_in  # noqa: E402
from zuvo_webdriver import WebDriverError, ZuvoWindow  # noqa: E402

SCREEN_TEXT = """
const panel = document.querySelector('.terminal-panel:not(.terminal-panel--hidden)');
return panel ? [...panel.querySelectorAll('.xterm-rows > div')].map((row) => row.textContent.replace(/\\u00a0/g, ' ').trimEnd()).join('\\n') : '';
"""


def screen_text(window):
    return window.script(SCREEN_TEXT)


def run(window, command):
    # The emulator reads keys from a hidden text box of its own, focused by a click on its screen.
    window.find(".terminal-panel:not(.terminal-panel--hidden) .xterm-screen").click()
    window.keys(command + ENTER)


def wait_for_line(window, pattern, what):
    """The first match of `pattern` on a line of the shown terminal."""
    def found(w):
        for line in screen_text(w).split("\n"):
            match = re.search(pattern, line)
            if match:
                return match
        return None
    try:
        return window.wait_for(found, what)
    except WebDriverError as error:
        raise WebDriverError(f"{error}; the terminal shows:\n{screen_text(window)}") from None


def shown_size(window):
    return window.script("const t = document.querySelector('.terminal-panel:not(.terminal-panel--hidden)');"
                         "return [Number(t.dataset.rows), Number(t.dataset.cols)];")


def resize_pane(window, width):
    """Gives the pane a new width and waits for the emulator to take its new size."""
    before = shown_size(window)
    window.script("document.querySelector('.terminals').style.width = arguments[0] + 'px';", width)
    return window.wait_for(lambda w: shown_size(w) != before and shown_size(w), f"the emulator's size at {width} px")


# A call written as text through the window's bridge, as the page's invoke layer would post it;
# the answer under its callback is kept for the test to read.
RAW_CALL = """
const [text, callback] = arguments;
if (!window.__rawAnswers) {
  window.__rawAnswers = {};
  window.__ZUVO_IPC__.listen((message) => { window.__rawAnswers[message.callback] = message; });
}
window.dispatchEvent(new CustomEvent('zuvo-ipc-call', { detail: text }));
"""


def raw_call_refusal(window, callback, payload_text):
    window.script(RAW_CALL, '{"cmd":"terminal_spawn","callback":%d,"payload":%s}' % (callback, payload_text),
                  callback)
    answer = window.wait_for(lambda w: w.script("return window.__rawAnswers[arguments[0]] || null;", callback),
                             f"the answer to call {callback}")
    return answer.get("err")


def check_repeated_keys_are_refused(window, channel):
    context = ('{"channelId":"%s","channelId":"%s","channelName":"general","npub":"npub1x",'
               '"relayUrl":"wss://relay.zuvo.test"}' % (channel, channel))
    refusal = raw_call_refusal(window, 900001, '{"owner":"o","context":%s,"cols":80,"rows":24}' % context)
    check(refusal == "invalid args `context` for command `terminal_spawn`: duplicate field `channelId`",
          f"a context giving channelId twice was answered {refusal!r}")
    refusal = raw_call_refusal(window, 900002, '{"owner":"o","owner":"p","context":{},"cols":80,"rows":24}')
    check(refusal == "invalid args `owner` for command `terminal_spawn`: duplicate field `owner`",
          f"an owner given twice was answered {refusal!r}")


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    environment = own_copy(output / "profile")
    environment["SHELL"] = "/bin/sh"
    with DemoPeers(demo_peers, output / "peers") as peers, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=environment) as window:
        general = peers.channels["general"]
        sign_in(window, peers)
        channel_button(window, general).click()
        window.find(".channel__terminals").click()
        window.wait_for(lambda w: w.script("return !!document.querySelector('.terminal-panel .xterm-screen');"),
                        "the terminal beside the conversation")

        # Wide enough that the answer stays on one line of the emulator.
        resize_pane(window, 760)
        run(window, 'echo "from $ZUVO_CHANNEL_ID as $((6 * 7)) pid $$"')
        first = wait_for_line(window, r"^from (\S+) as 42 pid (\d+)", "the shell's answer to echo")
        check(first.group(1) == general, f"the shell was opened from {first.group(1)}")
        first_shell = int(first.group(2))
        window.screenshot("1-echo")
        check_repeated_keys_are_refused(window, general)

        rows, cols = resize_pane(window, 520)
        window.script("return new Promise((done) => setTimeout(done, 300));")
        run(window, "stty size")
        window.wait_for(lambda w: f"{rows} {cols}" in screen_text(w).split("\n"), f"stty size saying {rows} {cols}")
        window.screenshot("2-stty-size-after-resize")

        window.find(".terminals__new").click()
        window.wait_for(lambda w: len(w.script("return [...document.querySelectorAll('.terminal-panel')];")) == 2,
                        "a second terminal in the pane")
        window.wait_for(lambda w: w.script("return !!document.querySelector("
                                           "'.terminal-panel:not(.terminal-panel--hidden) .xterm-screen');"),
                        "the second terminal shown")
        run(window, 'echo "second pid $$"')
        second_shell = int(wait_for_line(window, r"^second pid (\d+)", "the second shell's answer").group(1))
        check(second_shell != first_shell, "both terminals run the same shell")
        window.screenshot("3-two-terminals")

        window.find(".terminals__close").click()
        window.wait_for(lambda w: not os.path.exists(f"/proc/{first_shell}") and not os.path.exists(f"/proc/{second_shell}"),
                        "both shells ended with their owner", timeout=15)
        check(not window.script("return !!document.querySelector('.terminals');"), "the pane is still open")
        window.screenshot("4-closed")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
