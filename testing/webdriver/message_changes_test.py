"""Reactions, edits and deletions in the real window against the loopback peers: each reaches a
second person's client (nostr-tools) with the tags other clients read; each the relay refuses shows
the relay's reason with Retry, and the retry goes through; deleting asks once, and a deletion by
the author of a message the window shows removes it there. Screenshots in light and dark.
Usage: message_changes_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import pathlib
import secrets
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers, NodeRelayPeer  # noqa: E402
from main_road_test import check, message_shown, open_general, own_copy, send  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

ENTER = "\ue007"

CHANGE_STATES = """
return [...document.querySelectorAll('.changes__item')].map((item) => ({
  kind: item.dataset.kind, state: item.dataset.state, text: item.textContent.replace(/\\s+/g, ' ').trim() }));
"""


def message_id(window, text):
    return window.script(
        "return [...document.querySelectorAll('.message')].find((node) => node.querySelector('.message__text')"
        "?.textContent.startsWith(arguments[0]))?.dataset.messageId ?? null;", text)


def act(window, text, action):
    """Presses one of the message's tool buttons, which show while the pointer is over it."""
    window.script(
        "const row = [...document.querySelectorAll('.message')].find((node) => node.querySelector('.message__text')"
        "?.textContent.startsWith(arguments[0]));"
        "row.querySelector(`.message__actions button[aria-label=\"${arguments[1]}\"]`).click();", text, action)


def react_with_thumbs_up(window, text):
    """Chooses 👍 from the message's reaction picker, found by its name."""
    act(window, text, "Add a reaction")
    window.find(".reaction-picker__search").type("thumbsup")
    window.wait_for(lambda w: w.script("return document.querySelector('.reaction-picker__grid button')"
                                       "?.textContent === '👍';"), "👍 found by its name")
    window.find(".reaction-picker__grid button").click()


def changes(window):
    return window.script(CHANGE_STATES)


def failed_change(window, kind):
    return next((change for change in changes(window) if change["kind"] == kind and change["state"] == "failed"), None)


def retry_change(window, kind):
    window.script(f"document.querySelector('.changes__item[data-kind=\"{kind}\"][data-state=\"failed\"] button').click();")


def reactions_of(window, text):
    return window.script(
        "const row = [...document.querySelectorAll('.message')].find((node) => node.querySelector('.message__text')"
        "?.textContent.startsWith(arguments[0]));"
        "return [...row.querySelectorAll('.reaction')].map((button) => button.getAttribute('aria-label'));", text)


def edit(window, text, new_text):
    act(window, text, "Edit message")
    editor = window.find(".message__editor")
    editor.clear()
    editor.type(new_text + ENTER)


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    with DemoPeers(demo_peers, output / "peers") as peers, \
            NodeRelayPeer(peers.authority_file) as other, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=own_copy(output / "profile")) as window:
        general = peers.channels["general"]
        open_general(window, peers)
        other.connect(peers.relay_websocket, secrets.token_hex(32))
        other.subscribe(general)

        # A reaction: on its way, then counted on the message, with the tags of a reaction.
        morning = message_id(window, "Good morning, everyone.")
        react_with_thumbs_up(window, "Good morning, everyone.")
        reaction = other.wait_for_change(7, morning)
        check(reaction["content"] == "👍" and ["h", general] in reaction["tags"] and ["k", "9"] in reaction["tags"],
              f"the reaction reads {reaction}")
        window.wait_for(lambda w: [label.split(":")[0] for label in reactions_of(w, "Good morning, everyone.")] == ["👍 1"], "the reaction counted")
        window.wait_for(lambda w: not changes(w), "no change left on its way")

        # Refused reactions, edits and deletions say why and are retried.
        send(window, "A message to change")
        window.wait_for(lambda w: message_id(w, "A message to change"), "the sent message")
        own = message_id(window, "A message to change")
        peers.refuse_next_publish("reactions are paused", kind=7)
        react_with_thumbs_up(window, "Great, trying it now.")
        refused = window.wait_for(lambda w: failed_change(w, "reaction"), "the refused reaction")
        check("Reaction not added: blocked: reactions are paused" in refused["text"] and "Retry" in refused["text"],
              f"the refused reaction reads {refused}")

        peers.refuse_next_publish("edits are paused", kind=9)
        edit(window, "A message to change", "A message changed")
        refused = window.wait_for(lambda w: failed_change(w, "edit"), "the refused edit")
        check("Edit not saved: blocked: edits are paused" in refused["text"], f"the refused edit reads {refused}")
        check(message_shown(window, "A message to change"), "the refused edit changed the message")
        window.screenshot("1-refused-changes")

        retry_change(window, "reaction")
        retry_change(window, "edit")
        other.wait_for_change(7, message_id(window, "Great, trying it now."))
        edited = other.wait_for_change(9, own)
        check(edited["content"] == "A message changed" and ["e", own, "", "edit"] in edited["tags"],
              f"the edit reads {edited}")
        window.wait_for(lambda w: message_shown(w, "A message changed") and not changes(w), "the retried changes made")
        window.screenshot("2-retried-changes")

        # Deleting asks first; cancelling keeps the message.
        act(window, "A message changed", "Delete message")
        window.wait_for(lambda w: w.script("return !!document.querySelector('dialog[open] .removal');"), "the question")
        window.screenshot("3-delete-asks")
        window.script("[...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent === 'Cancel').click();")
        window.wait_for(lambda w: not w.script("return !!document.querySelector('dialog[open]');"), "the question gone")
        check(message_shown(window, "A message changed") and not changes(window), "cancelling changed something")

        peers.refuse_next_publish("deletions are paused", kind=5)
        act(window, "A message changed", "Delete message")
        window.script("[...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent === 'Delete').click();")
        refused = window.wait_for(lambda w: failed_change(w, "deletion"), "the refused deletion")
        check("Not deleted: blocked: deletions are paused" in refused["text"], f"the refused deletion reads {refused}")
        check(message_shown(window, "A message changed"), "a refused deletion removed the message")
        retry_change(window, "deletion")
        deletion = other.wait_for_change(5, own)
        check(deletion["pubkey"] == peers.person_key and ["h", general] in deletion["tags"]
              and ["k", "9"] in deletion["tags"] and deletion["content"] == "", f"the deletion reads {deletion}")
        window.wait_for(lambda w: not message_shown(w, "A message changed") and not changes(w), "the message deleted")

        # The author's deletion of a message the window shows removes it there.
        theirs = other.publish(general, "A message its author takes back")
        window.wait_for(lambda w: message_shown(w, "A message its author takes back"), "the other's message")
        other.delete(general, theirs)
        window.wait_for(lambda w: not message_shown(w, "A message its author takes back"), "the other's deletion")

        peers.refuse_next_publish("not now", kind=7)
        react_with_thumbs_up(window, "Morning! The new build is up.")
        window.wait_for(lambda w: failed_change(w, "reaction"), "a refused reaction")
        window.use_theme("dark")
        window.screenshot("4-refused-dark")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
