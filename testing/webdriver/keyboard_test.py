"""The window by keyboard and screen reader: the sign-in card's first field takes the keys; Tab and
Shift+Tab walk every area in order and come back round, and F6 / Shift+F6 step the areas; Escape
from the thread and from the shortcut sheet, and closing the terminals, give the focus back to what
opened them; Home, End, the arrows and the page keys in the edit box and the composer keep the
text; 100 PageUp presses in a channel of a thousand messages keep the focus on a real row and
reach its first message; the list read from outside the page through AT-SPI gives each row's
place; every text style and focus ring meets WCAG AA in both themes (the tables are kept as
contrast-<screen>-<theme>.txt); and narrow windows fold the sidebar and the header's actions. Screenshots at 1400×900, 900×600 and 700×500 in light
and dark are kept in the output folder.
Usage: keyboard_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import pathlib
import re
import shutil
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from accessibility_tree import list_items_of, use_session_accessibility_bus  # noqa: E402
from loopback_peers import DemoPeers  # noqa: E402
from main_road_test import ENTER, check, message_shown, own_copy  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

TAB, SHIFT, ESCAPE, F6 = "\ue004", "\ue008", "\ue00c", "\ue036"
PAGE_UP, PAGE_DOWN, END, HOME = "\ue00e", "\ue00f", "\ue010", "\ue011"
LEFT, UP, RIGHT, DOWN = "\ue012", "\ue013", "\ue014", "\ue015"
AREAS = ["title", "rail", "sidebar", "header", "list", "composer", "thread"]
CONTRAST_SCAN = (pathlib.Path(__file__).resolve().parent / "contrast_scan.js").read_text()

FOCUS = """
const active = document.activeElement;
if (!active || active === document.body) return null;
const area = active.closest('[data-area]');
return { area: area ? area.dataset.area : active.closest('.title-bar') ? 'title' : 'outside',
         row: active.closest('.message')?.dataset.messageId ?? null,
         is_row: active.classList.contains('message'), tag: active.tagName, name: active.getAttribute('aria-label'),
         text: active.closest('.message')?.querySelector('.message__text')?.textContent ?? null,
         value: active.value ?? null };
"""


def press(window, key, shift=False):
    """One key, with Shift held when asked, as a keyboard gives it."""
    actions = [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
    if shift:
        actions = [{"type": "keyDown", "value": SHIFT}, *actions, {"type": "keyUp", "value": SHIFT}]
    window.command("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})


def focus(window):
    return window.script(FOCUS)


def runs(values):
    """The values with repeats in a row folded into one."""
    return [value for index, value in enumerate(values) if index == 0 or values[index - 1] != value]


def walk_round(window, shift):
    """Presses Tab (or Shift+Tab) until the focus is back where it started; gives each stop's focus."""
    start = window.script("return document.activeElement;")
    seen = []
    for _ in range(150):
        press(window, TAB, shift)
        now = focus(window)
        check(now is not None, f"Tab left the focus nowhere after {[stop['area'] for stop in seen]}")
        seen.append(now)
        if window.script("return document.activeElement === arguments[0];", start):
            return seen
    raise AssertionError(f"Tab never came back to where it started: {runs([stop['area'] for stop in seen])}")


def check_cycle(stops, order, what):
    areas = runs([stop["area"] for stop in stops])
    if len(areas) > 1 and areas[0] == areas[-1]:
        areas = areas[:-1]
    first = areas.index(order[0]) if order[0] in areas else 0
    check(areas[first:] + areas[:first] == order, f"{what} visits the areas {areas}, not {order}")
    rows = {stop["row"] for stop in stops if stop["area"] == "list" and stop["row"]}
    check(len(rows) == 1, f"{what} passes through the message list by the rows {rows}, not as one stop")


def check_tab_cycle(window):
    forwards = walk_round(window, shift=False)
    check_cycle(forwards, AREAS, "Tab")
    backwards = walk_round(window, shift=True)
    check_cycle(backwards, list(reversed(AREAS)), "Shift+Tab")


def check_area_steps(window):
    """F6 from the thread's composer goes round the areas in order, Shift+F6 the other way."""
    order = [area for area in AREAS if area != "title"]
    forwards = []
    for _ in order:
        press(window, F6)
        forwards.append(focus(window)["area"])
    check(forwards == order, f"F6 steps through {forwards}")
    backwards = []
    for _ in order:
        press(window, F6, shift=True)
        backwards.append(focus(window)["area"])
    check(backwards == list(reversed(order[:-1])) + ["thread"], f"Shift+F6 steps through {backwards}")


def focus_list_row(window, text):
    """From the composer, Shift+Tab into the list and the arrows up to the row of `text`."""
    window.find(".channel__column .composer textarea").click()
    for _ in range(6):
        press(window, TAB, shift=True)
        if focus(window)["area"] == "list":
            break
    press(window, END)
    for _ in range(60):
        now = focus(window)
        check(now["is_row"], f"the arrows left the rows for {now}")
        # The row is the one reached once the list has drawn it and moved the focus there.
        if now["text"] and now["text"].startswith(text):
            time.sleep(0.3)
            if focus(window) == now:
                return now["row"]
            continue
        press(window, UP)
    raise AssertionError(f"the arrows never reached the message {text!r}")


def tab_to(window, name):
    seen = []
    for _ in range(12):
        press(window, TAB)
        now = focus(window)
        if now and now["name"] == name:
            return
        seen.append(now and (now["area"], now["name"]))
    raise AssertionError(f"Tab never reached {name!r} in the row, but {seen}")


def check_returns(window):
    """Opens a thread from its message by keyboard, Tab cycles with it open, and Escape from the
    thread and from the shortcut sheet gives the focus back to the message."""
    root = focus_list_row(window, "Good morning, everyone.")
    tab_to(window, "Reply in thread")
    press(window, ENTER)
    window.wait_for(lambda w: focus(w)["area"] == "thread", "the thread's composer focused")
    window.screenshot("2-thread-open")
    check_tab_cycle(window)
    check_area_steps(window)
    press(window, ESCAPE)
    window.wait_for(lambda w: not w.script("return !!document.querySelector('.thread');"), "the thread closed")
    now = window.wait_for(lambda w: focus(w), "the focus after the thread closed")
    check(now["is_row"] and now["row"] == root, f"Escape from the thread left the focus on {now}")
    window.screenshot("2-focus-back-on-its-message")
    window.keys("?")
    window.wait_for(lambda w: w.script("return !!document.querySelector('dialog[open] .sheet');"), "the shortcut sheet")
    press(window, ESCAPE)
    window.wait_for(lambda w: not w.script("return !!document.querySelector('dialog[open]');"), "the sheet closed")
    now = focus(window)
    check(now is not None and now["is_row"] and now["row"] == root, f"Escape from the sheet left the focus on {now}")
    # The terminals' pane, closed from inside it, hands the keys back to its button.
    window.script("document.querySelector('.channel__terminals').focus();")
    press(window, ENTER)
    window.wait_for(lambda w: w.script("return !!document.querySelector('.terminals__close');"), "the terminals")
    window.script("document.querySelector('.terminals__close').focus();")
    press(window, ENTER)
    window.wait_for(lambda w: w.script("return document.activeElement?.classList.contains('channel__terminals');"),
                    "the focus back on the Terminal button")
    return root


def check_editing_keys(window):
    """The edit box and the composer keep their text and the focus through the list's keys."""
    composer = ".channel__column .composer textarea"
    window.find(composer).type("Fix the typo" + ENTER)
    window.wait_for(lambda w: message_shown(w, "Fix the typo"), "the sent message in the list")
    focus_list_row(window, "Fix the typo")
    tab_to(window, "Edit message")
    press(window, ENTER)
    window.wait_for(lambda w: focus(w)["tag"] == "TEXTAREA" and focus(w)["area"] == "list", "the edit box focused")
    for key in (END, "!", HOME, ">", PAGE_UP, UP, DOWN, PAGE_DOWN, LEFT, RIGHT, END, "?"):
        press(window, key)
    now = focus(window)
    check(now["tag"] == "TEXTAREA" and now["value"] == ">Fix the typo!?", f"the edit box after the keys: {now}")
    press(window, ESCAPE)
    window.find(composer).click()
    window.keys("draft")
    for key in (HOME, PAGE_UP, UP, ">", END, PAGE_DOWN, DOWN, "!"):
        press(window, key)
    now = focus(window)
    check(now["area"] == "composer" and now["value"] == ">draft!", f"the composer after the keys: {now}")
    window.find(composer).clear()


def check_paging(window, busy):
    """100 PageUp presses through a thousand messages, the focus on a real row after each."""
    open_channel(window, busy, "Message 1000 of the busy channel")
    for _ in range(4):
        press(window, TAB, shift=True)
        if focus(window)["area"] == "list":
            break
    numbers = []
    for _ in range(100):
        press(window, PAGE_UP)
        now = window.wait_for(lambda w: focus(w), "the focus after PageUp", timeout=10)
        check(now["is_row"], f"PageUp left the focus on {now} after {numbers[-3:]}")
        numbers.append(int(re.match(r"Message (\d+) ", now["text"]).group(1)))
    check(all(later <= earlier for earlier, later in zip(numbers, numbers[1:])), f"PageUp went down: {numbers}")
    # Presses made while older pages were on their way are owed and made as the pages go in; the
    # person presses on until the focus is on the channel's first message, first of the whole set.
    # Whenever the list shows the channel's beginning, it holds the whole channel.
    def at_top(w):
        state = w.script(
            "const item = document.activeElement.closest('[role=listitem]');"
            "const top = document.querySelector('.channel .message-list__top').textContent.trim();"
            "const sizes = [...document.querySelectorAll('.channel [role=listitem]')].map((row) => row.getAttribute('aria-setsize'));"
            "return [item.ariaPosInSet, item.getAttribute('aria-setsize'),"
            " item.querySelector('.message__text').textContent.trim(), top.startsWith('This is the very beginning'),"
            " [...new Set(sizes)]];")
        check(not state[3] or state[4] == ["1000"], f"the channel's beginning shown with the set read as {state[4]}")
        if state[0] == "1" and state[1] == "1000" and state[2] == "Message 1 of the busy channel":
            return state
        press(w, PAGE_UP)
        return None

    place = window.wait_for(at_top, "the focus on the channel's first message", timeout=120)
    place = place[:2]
    window.screenshot("3-busy-channel-top")
    read = list_items_of("Messages in busy")
    check(read and read[0] == tuple(place), f"AT-SPI reads the list's first rows as {read[:3]}, not from {place}")
    press(window, END)
    now = window.wait_for(lambda w: focus(w), "the focus after End")
    check(now["is_row"] and now["text"].startswith("Message 1000 "), f"End went to {now}")


def check_contrast(window, output, screen):
    failures = []
    for theme in ("light", "dark"):
        window.use_theme(theme)
        rows = window.script(CONTRAST_SCAN)
        table = [f"{row['ratio']:6.2f} {row['needed']:3} {row['kind']:11} {row['colour']} on {row['behind']}  "
                 f"{row['style']}  {row['text']!r}" for row in rows]
        (output / f"contrast-{screen}-{theme}.txt").write_text("\n".join(table) + "\n")
        failures += [f"{theme}: {line}" for row, line in zip(rows, table) if row["ratio"] < row["needed"]]
    window.use_theme("light")
    check(not failures, "texts below WCAG AA:\n" + "\n".join(failures))


def screenshots_at_sizes(window):
    for width, height in ((1400, 900), (900, 600), (700, 500)):
        window.command("POST", "/window/rect", {"width": width, "height": height})
        window.wait_for(lambda w: w.script("return window.innerWidth;") <= width, f"the window at {width} px")
        narrow = width < 1000
        window.wait_for(lambda w: w.script("return !!document.querySelector('.sidebar');") != narrow,
                        f"the sidebar {'folded' if narrow else 'shown'} at {width} px")
        head = window.script("return document.querySelector('.channel__head').getBoundingClientRect().height;")
        check(head < 64, f"the channel header is {head} px high at {width} px")
        for theme in ("light", "dark"):
            window.use_theme(theme)
            window.screenshot(f"4-{width}x{height}-{theme}")
            if narrow:
                window.find('.rail button[aria-label="Channels"]').click()
                window.wait_for(lambda w: w.script("return !!document.querySelector('.sidebar');"), "the unfolded sidebar")
                window.screenshot(f"5-{width}x{height}-{theme}-sidebar")
                press(window, ESCAPE)
                window.wait_for(lambda w: focus(w)["name"] == "Channels", "the focus back on the sidebar's button")
                window.find('button[aria-label="Channel actions"]').click()
                window.wait_for(lambda w: w.script("return !document.querySelector('.channel__tools').hidden;"), "the actions menu")
                window.screenshot(f"6-{width}x{height}-{theme}-actions")
                press(window, ESCAPE)
                check(focus(window)["name"] == "Channel actions", "Escape from the actions menu left its button")
    window.use_theme("light")
    window.command("POST", "/window/rect", {"width": 1400, "height": 900})


def open_channel(window, channel, text):
    """Chooses the channel until it is the one shown: the workspace may open one of its own first."""
    button = f'.sidebar [data-channel-id="{channel}"]'

    def shown(w):
        if w.script("return document.querySelector(arguments[0])?.getAttribute('aria-current');", button) != "page":
            w.script("document.querySelector(arguments[0])?.click();", button)
        return message_shown(w, text)
    window.wait_for(shown, f"the messages {text!r}")


def sign_in_by_keyboard(window, peers):
    field = window.wait_for(lambda w: focus(w), "the sign-in card's focus")
    check(field["tag"] == "INPUT" and window.script("return document.activeElement.name;") == "email",
          f"the sign-in card focused {field}")
    window.keys(peers.email)
    press(window, TAB)
    window.keys(peers.password + ENTER)


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    with DemoPeers(demo_peers, output / "peers") as peers:
        busy = peers.seed_busy(1000, 0)
        environment = own_copy(output / "profile")
        environment["AT_SPI_BUS_ADDRESS"] = use_session_accessibility_bus()
        with ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                        environment=environment) as window:
            window.command("POST", "/window/rect", {"width": 1400, "height": 900})
            window.wait_for(lambda w: w.script("return !!document.querySelector('input[name=\"email\"]');"), "the sign-in card")
            check_contrast(window, output, "sign-in")
            sign_in_by_keyboard(window, peers)
            open_channel(window, peers.channels["general"], "Good morning, everyone.")
            window.screenshot("1-general")
            root = check_returns(window)
            check_editing_keys(window)
            window.script("document.querySelector(`.message[data-message-id='${arguments[0]}'] "
                          "button[aria-label='Reply in thread']`).click();", root)
            window.wait_for(lambda w: w.script("return !!document.querySelector('.thread .message');"), "a thread")
            check_contrast(window, output, "channel")
            press(window, ESCAPE)
            screenshots_at_sizes(window)
            check_paging(window, busy)
    print("keyboard and screen reader: ok")


if __name__ == "__main__":
    main(*sys.argv[1:4])
