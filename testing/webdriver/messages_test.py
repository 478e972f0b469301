"""Messages as people write and read them, in the real window against the loopback peers: a
second person's release note with a link, a list, a quote and a code block is drawn formatted
(screenshots in light and dark), the code in a monospace face; its mention of the reader stands
out; its link opens through the desktop's opener (a handler of this test's own records what it
is given) and not in the page; a reaction chosen from the picker reaches the second person as a
kind 7 event with that emoji, and a second click on it reaches them as its deletion; their edit
shows as "(edited)" with the original a click away. The
composer grows to about ten lines and then scrolls, Shift+Enter adds a line that the sent message
keeps, ":name" completes an emoji, and Up in the empty composer edits one's last message.
Usage: messages_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import pathlib
import secrets
import shutil
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers, NodeRelayPeer  # noqa: E402
from main_road_test import check, message_shown, open_general, own_copy  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

LINK = "https://example.com/release/2.4"
ENTER, SHIFT, ESCAPE, ARROW_UP = "\ue007", "\ue008", "\ue00c", "\ue013"


def record_opened_links(environment, folder):
    """Makes a handler that appends each address it is given to a file the desktop's default for
    web addresses in this environment, and gives that file."""
    folder.mkdir(parents=True, exist_ok=True)
    opened = folder / "opened.txt"
    handler = folder / "record-link"
    handler.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{opened}"\n')
    handler.chmod(0o755)
    applications = pathlib.Path(environment["XDG_DATA_HOME"]) / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    (applications / "record-link.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Record link\nNoDisplay=true\n"
        f"Exec={handler} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    (pathlib.Path(environment["XDG_CONFIG_HOME"]) / "mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/https=record-link.desktop\n"
        "x-scheme-handler/http=record-link.desktop\n")
    return opened


def wait_for_file_text(path, text, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.exists() and text in path.read_text():
            return
        time.sleep(0.1)
    raise AssertionError(f"{text} was not handed to the opener")


def row_of(text):
    """A script's expression for the message row whose text starts with `text`."""
    return ("[...document.querySelectorAll('.message')].find((row) => row.querySelector('.message__text')"
            f"?.textContent.startsWith({text!r}))")


GROWTH = """const field = document.querySelector('.channel__column .composer textarea');
const height = (lines) => {
  field.value = Array.from({ length: lines }, (_, n) => `line ${n}`).join('\\n');
  field.dispatchEvent(new Event('input', { bubbles: true }));
  return field.getBoundingClientRect().height;
};
const heights = { one: height(1), three: height(3), ten: height(10), thirty: height(30) };
heights.scrolls = field.scrollHeight > field.clientHeight;
return heights;"""
EMPTIED = """const field = document.querySelector('.channel__column .composer textarea');
field.value = '';
field.dispatchEvent(new Event('input', { bubbles: true }));"""


def shift_enter(window):
    window.command("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": SHIFT}, {"type": "keyDown", "value": ENTER},
        {"type": "keyUp", "value": ENTER}, {"type": "keyUp", "value": SHIFT}]}]})


def check_composer(window, other):
    grown = window.script(GROWTH)
    check(grown["three"] > grown["one"] * 1.8 and grown["ten"] > grown["three"] * 2.5
          and abs(grown["thirty"] - grown["ten"]) < grown["one"] / 2 and grown["scrolls"],
          f"the composer's heights for 1, 3, 10 and 30 lines: {grown}")
    window.screenshot("0-composer-of-thirty-lines")
    window.script(EMPTIED)

    field = window.find(".channel__column .composer textarea")
    field.type("first line")
    shift_enter(window)
    window.keys("second line")
    check(window.script("return document.querySelector('.channel__column .composer textarea').value;")
          == "first line\nsecond line", "Shift+Enter did not add a line")
    window.keys(ENTER)
    other.wait_for_message("first line\nsecond line")

    window.keys("Ship it :tad")
    window.wait_for(lambda w: w.script("return document.querySelector('.composer [role=listbox][aria-label=Emoji]"
                                       " [aria-selected=true]')?.textContent.includes('🎉');"), "🎉 offered for :tad")
    window.screenshot("0-emoji-completion")
    window.keys(ENTER)
    window.keys(ENTER)
    other.wait_for_message("Ship it 🎉")
    window.wait_for(lambda w: message_shown(w, "Ship it 🎉"), "the sent emoji in the list")

    window.keys(ARROW_UP)
    window.wait_for(lambda w: w.script("return document.querySelector('.message__editor')?.value;") == "Ship it 🎉",
                    "Up in the empty composer editing the last message")
    window.keys(ESCAPE)


def choose_theme(window, theme):
    window.find('.sidebar button[aria-label="Settings"]').click()
    window.find(f'dialog input[name="theme"][value="{theme}"]').click()
    window.keys(ESCAPE)
    window.wait_for(lambda w: w.script("return document.querySelector('.window').dataset.theme === arguments[0]"
                                       " && !document.querySelector('dialog[open]');", theme), f"the {theme} theme")


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    environment = own_copy(output / "profile")
    opened = record_opened_links(environment, output / "opener")
    with DemoPeers(demo_peers, output / "peers") as peers, \
            NodeRelayPeer(peers.authority_file) as other, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=environment) as window:
        general = peers.channels["general"]
        open_general(window, peers)
        other.connect(peers.relay_websocket, secrets.token_hex(32))
        other.subscribe(general)
        check_composer(window, other)

        # The reader's own name, as the page shows it above their first message, is what a mention
        # of them says.
        me = window.script(f"return {row_of('first line')}.querySelector('.message__author').textContent;")

        note = (f"Release 2.4 is out, @{me} please check the notes: {LINK}\n\n"
                "1. **faster** start\n2. *smaller* downloads\n3. ~~old~~ `--legacy` flag gone\n\n"
                "> Upgrade before Friday.\n\n"
                "```cpp\nint main() {\n  return run(\"zuvo\");\n}\n```")
        other.publish_tagged(general, [["p", peers.person_key]], note)
        window.wait_for(lambda w: message_shown(w, "Release 2.4 is out"), "the release note")
        row = row_of("Release 2.4 is out")

        drawn = window.script(f"""const row = {row};
            const code = row.querySelector('pre.message__code code');
            return {{
              font: code ? getComputedStyle(code).fontFamily : '',
              coloured: !!code?.querySelector('.hljs-keyword'),
              list: [...row.querySelectorAll('.message__text ol li')].length,
              quote: row.querySelector('.message__text blockquote')?.textContent.trim() ?? '',
              strong: row.querySelector('.message__text strong')?.textContent ?? '',
              mention: row.querySelector('.mention--reader')?.textContent ?? '',
              highlighted: row.classList.contains('message--mention'),
              link: row.querySelector('.message__text a')?.getAttribute('href') ?? '',
            }};""")
        check("monospace" in drawn["font"].lower() or "mono" in drawn["font"].lower(),
              f"the code is drawn in {drawn['font']}")
        check(drawn["list"] == 3 and drawn["quote"] == "Upgrade before Friday." and drawn["strong"] == "faster",
              f"the note is drawn as {drawn}")
        check(drawn["mention"] == f"@{me}" and drawn["highlighted"], f"the reader's mention: {drawn}")
        check(drawn["link"] == LINK, f"the link goes to {drawn['link']}")
        window.wait_for(lambda w: w.script(f"return !!{row}.querySelector('pre code .hljs-keyword');"),
                        "the code coloured once its grammar has loaded")
        window.screenshot("1-formatted-light")
        choose_theme(window, "dark")
        window.screenshot("2-formatted-dark")
        choose_theme(window, "light")

        page = window.script("return location.href;")
        window.script(f"{row}.querySelector('.message__text a').scrollIntoView({{ block: 'center' }});")
        window.find(".message--mention .message__text a").click()
        wait_for_file_text(opened, LINK)
        check(window.script("return location.href;") == page, "the link was followed inside the page")

        # A reaction from the picker, found by searching its name.
        message_id = window.script(f"return {row}.dataset.messageId;")
        window.script(f"{row}.focus();")
        window.find(f'.message[data-message-id="{message_id}"] button[aria-label="Add a reaction"]').click()
        window.find(".reaction-picker__search").type("tada")
        window.wait_for(lambda w: w.script("return document.querySelector('.reaction-picker__grid button')"
                                           "?.textContent === '🎉';"), "🎉 found by its name")
        window.screenshot("3-reaction-picker")
        window.find(".reaction-picker__grid button").click()
        reaction = other.wait_for_change(7, message_id)
        check(reaction["content"] == "🎉" and ["e", message_id] in reaction["tags"],
              f"the reaction reached the other person as {reaction}")
        chip = f'.message[data-message-id="{message_id}"] .reaction--mine'
        window.wait_for(lambda w: w.script(f"return document.querySelector('{chip}')?.textContent.includes('1');"),
                        "the reaction's chip")
        window.screenshot("4-reacted")

        window.find(chip).click()
        taken_back = other.wait_for_change(5, reaction["id"])
        check(["e", reaction["id"]] in taken_back["tags"] and ["k", "7"] in taken_back["tags"],
              f"the reaction was taken back as {taken_back}")
        window.wait_for(lambda w: not w.script(f"return !!document.querySelector('{chip}');"),
                        "the chip gone once taken back")
        window.screenshot("5-reaction-taken-back")

        first = other.publish(general, "The demo is at 3 pm")
        other.publish_tagged(general, [["e", first, "", "edit"]], "The demo is at 4 pm")
        edited = row_of("The demo is at 4 pm")
        window.wait_for(lambda w: w.script(f"return {edited}?.querySelector('.message__edited summary')?.textContent;")
                        == "(edited)", "the edit shown as edited")
        window.find(f'.message[data-message-id="{first}"] .message__edited summary').click()
        original = window.script(f"return {edited}.querySelector('.message__edited[open] .message__text')"
                                 "?.textContent ?? '';")
        check(original.startswith("The demo is at 3 pm"), f"the original reads {original!r}")
        window.screenshot("6-edited-with-its-original")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
