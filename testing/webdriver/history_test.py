"""A channel's whole history in the real window against the loopback peers: a channel of a few
thousand messages pages back to its first message as the person scrolls up, the messages in view
keep their place on the screen while a page is put in front of them, a page the relay refuses says
so and is asked again, and the channel's beginning is marked. Screenshots in light and dark.
Usage: history_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import pathlib
import shutil
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers  # noqa: E402
from main_road_test import channel_button, check, message_shown, own_copy, sign_in  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

MESSAGES = 3000

# The topmost message row wholly in view: its id, its index in the list and where its row starts
# (a day's heading above the message goes once older messages of that day come in front).
TOP_ROW = """
const list = document.querySelector('.channel__column .message-list');
const top = list.getBoundingClientRect().top;
const row = [...list.querySelectorAll('[data-index]')].find((node) => node.getBoundingClientRect().top >= top);
const message = row?.querySelector('.message');
return row ? { id: message.dataset.messageId, index: Number(row.dataset.index), y: row.getBoundingClientRect().top } : null;
"""


def top_row(window):
    return window.script(TOP_ROW)


def row_of(window, message_id):
    """Where the message is drawn now, or None when it is not."""
    return window.script(
        "const message = document.querySelector(`.channel__column [data-message-id=\"${arguments[0]}\"]`);"
        "const row = message?.closest('[data-index]');"
        "return row ? { index: Number(row.dataset.index), y: row.getBoundingClientRect().top } : null;", message_id)


def scroll_to_top(window):
    """To the top, moving first if it is there already, so that the list hears of it."""
    window.script("const list = document.querySelector('.channel__column .message-list');"
                  "if (list.scrollTop === 0) list.scrollTop = 1; list.scrollTop = 0;")


def top_notice(window):
    return window.script("return document.querySelector('.channel__column .message-list__top')?.textContent.trim() ?? '';")


def page_back_to_the_beginning(window, timeout=240):
    """Scrolls up page by page until the channel's beginning shows; each page added in front of the
    rows in view leaves them where they were drawn. Gives the number of pages."""
    deadline = time.monotonic() + timeout
    pages = 0
    while "very beginning" not in top_notice(window):
        check(time.monotonic() < deadline, f"the beginning not reached after {pages} pages")
        scroll_to_top(window)
        anchor = window.wait_for(lambda w: top_row(w), "a row in view")

        def grown_or_beginning(w):
            now = row_of(w, anchor["id"])
            if now and now["index"] > anchor["index"]:
                return now
            notice = top_notice(w)
            if not notice:
                scroll_to_top(w)
            return "beginning" if "very beginning" in notice else None

        if window.wait_for(grown_or_beginning, "an older page in front", timeout=60) == "beginning":
            break
        pages += 1
        time.sleep(0.3)
        settled = row_of(window, anchor["id"])
        # Within a part of a row: rows above the view are drawn with an estimated height first.
        check(settled is not None and abs(settled["y"] - anchor["y"]) <= 20,
              f"page {pages} moved the row in view from {anchor['y']} to {settled}")
    return pages


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    with DemoPeers(demo_peers, output / "peers", timeout=60) as peers:
        busy = peers.channels["busy"] = peers.seed_busy(MESSAGES)
        with ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                        environment=own_copy(output / "profile")) as window:
            sign_in(window, peers)
            channel_button(window, busy).click()
            window.wait_for(lambda w: message_shown(w, f"Message {MESSAGES} of the busy channel"), "the newest messages")
            window.screenshot("1-newest")

            # The relay refuses a page: the list says so, and asking again brings it.
            peers.refuse_next_older_page("too many requests")
            window.wait_for(lambda w: scroll_to_top(w) or "could not be loaded" in top_notice(w), "the refused page's notice",
                            timeout=120)
            window.screenshot("2-page-refused")
            window.script("document.querySelector('.channel__column .message-list__top button').click();")
            window.wait_for(lambda w: "could not be loaded" not in top_notice(w), "the page asked again")
            time.sleep(1)
            check("could not be loaded" not in top_notice(window), "a page asked again failed")

            pages = page_back_to_the_beginning(window)
            check(pages >= MESSAGES // 500 - 2, f"only {pages} pages to the beginning")
            window.wait_for(lambda w: message_shown(w, "Message 1 of the busy channel"), "the channel's first message")
            first = window.script(
                "return [...document.querySelectorAll('.channel__column [data-index]')].find((row) =>"
                " row.querySelector('.message__text')?.textContent.trim() === 'Message 1 of the busy channel')?.dataset.index;")
            check(first == "0", f"the first message is row {first} of the list")
            window.script("document.querySelector('.channel__column .message-list').scrollTop = 0;")
            window.screenshot("3-beginning")
            window.use_theme("dark")
            window.screenshot("4-beginning-dark")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
