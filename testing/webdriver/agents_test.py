"""End to end in the real window against the loopback peers: an agent created, renamed and joined
to a second community on the Agents page, the page's listing matching what `app_agent_list`
answers, and its deletion in two steps leaving no entry of its key in the keyring (asked with
secret-tool). A screenshot of each step is kept in the output folder.
Usage: agents_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import hashlib
import pathlib
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers  # noqa: E402
from main_road_test import ENTER, sign_in  # noqa: E402
from zuvo_webdriver import ZuvoWindow, private_environment  # noqa: E402

SECOND_COMMUNITY = "wss://second.zuvo.test"
DEMO_COMMUNITY = "Zuvo Demo"
OPTIONS = "return [...document.querySelectorAll(arguments[0] + ' option')].map((option) => option.textContent.trim());"
INVOKE = """
const done = arguments[arguments.length - 1];
window.zuvo.invoke(arguments[0], arguments[1]).then(
  (value) => done({ value }), (failure) => done({ failure: String(failure?.message ?? failure) }));
"""


def check(condition, failure):
    if not condition:
        raise AssertionError(failure)


def invoke(window, command, arguments=None):
    """What the core answers the page's own bridge."""
    answer = window.command("POST", "/execute/async", {"script": INVOKE, "args": [command, arguments or {}]})
    check("value" in answer, f"{command} failed: {answer.get('failure')}")
    return answer["value"]


def replace_text(window, css, text):
    field = window.find(css)
    field.clear()
    field.type(text)


def keyring_holds(user):
    """Whether the keyring has an entry for the user name, whichever service stored it."""
    found = subprocess.run(["secret-tool", "search", "--all", "user", user], capture_output=True, text=True)
    return user in found.stdout + found.stderr


def credential_user(pubkey, relay):
    return f"agent:{pubkey}-{hashlib.sha256(relay.encode()).hexdigest()}"


def state_of(view):
    if view["deleted"]:
        return "removed"
    if view.get("joining"):
        return "joining"
    return "being removed" if view.get("deleting") else "member"


def shown_memberships(window):
    return window.script(
        "return [...document.querySelectorAll('.agent__membership')].map((item) => [item.dataset.relay, item.dataset.state]);")


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    with DemoPeers(demo_peers, output / "peers") as peers, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=private_environment(output / "profile")) as window:
        sign_in(window, peers)
        window.find('.rail [aria-label="Agents"]').click()
        window.wait_for(lambda w: w.script("return !!document.querySelector('.agents__items');"), "the list of agents")
        window.screenshot("1-no-agents-yet")

        window.find(".agents__actions .button--primary").click()
        # The community is chosen from the person's own, by name.
        offered = window.script(OPTIONS, 'select[name="agent-community"]')
        check(offered == [DEMO_COMMUNITY, "Another community, by its address…"], f"the form offers {offered}")
        window.screenshot("1b-new-agent-form")
        window.find('input[name="agent-name"]').type("Scout")
        replace_text(window, 'input[name="agent-type"]', "researcher")
        window.find("form.agents__form button[type=submit]").click()
        pubkey = window.wait_for(lambda w: w.script(
            "return document.querySelector('[data-agent-page]')?.dataset.agentPage ?? '';"), "the new agent's page")
        window.screenshot("2-agent-created")

        relay_choice = window.script(
            "const s = document.querySelector('select[name=\"agent-relay\"]'); return [s.value, s.selectedOptions[0]?.textContent.trim()];")
        check(relay_choice[0] != "" and relay_choice[1] == DEMO_COMMUNITY, f"the community list shows {relay_choice}")
        # An address typed by hand where nothing answers is refused before the agent joins, and
        # the form says so beside itself.
        check(window.script(OPTIONS, 'select[name="join-community"]') == ["Another community, by its address…"],
              "the join form offers a community the agent is already in")
        window.find('input[name="join-community-address"]').type("second.zuvo.test" + ENTER)
        refusal = window.wait_for(lambda w: w.script(
            "return document.querySelector('form.agent__join .agent__join-failure')?.textContent.trim() ?? '';"),
            "the join's failure beside its form")
        check(len(shown_memberships(window)) == 1, f"a card appeared for a community that never answered: {refusal}")
        window.screenshot("3-join-refused")

        # The second membership through the core, for what the page lists of two; the rename
        # that follows has the page read the agents again.
        invoke(window, "app_agent_join", {"pubkey": pubkey, "from": shown_memberships(window)[0][0],
                                          "destination": SECOND_COMMUNITY, "picture": None})
        replace_text(window, 'input[name="agent-rename"]', "Scout Two" + ENTER)
        window.wait_for(lambda w: w.script("return document.getElementById('agent-title')?.textContent;") == "Scout Two",
                        "the new name")
        window.wait_for(lambda w: [SECOND_COMMUNITY, "member"] in shown_memberships(w), "the second community")
        window.screenshot("4-renamed-and-joined")
        # A publish where nothing runs fails on that community's own card.
        card = f'.agent__membership[data-relay="{SECOND_COMMUNITY}"]'
        window.script("[...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim() === 'Publish profile').click();", card)
        window.wait_for(lambda w: w.script("return document.querySelector(arguments[0] + ' [role=alert]')?.textContent.trim() ?? '';", card),
                        "the publish's failure on its card", timeout=60)
        window.screenshot("4b-publish-failed-on-its-card")

        listed = [view for view in invoke(window, "app_agent_list") if view["pubkey"] == pubkey]
        check(sorted([view["relay"], state_of(view)] for view in listed) == sorted(shown_memberships(window)),
              f"the page shows {shown_memberships(window)} of {listed}")
        check({view["name"] for view in listed} == {"Scout Two"} and {view["type"] for view in listed} == {"researcher"},
              f"the listing names {listed}")
        check(len(listed) == 2 and any(view.get("home") == listed[0]["relay"] for view in listed),
              f"the joined membership names where the agent came from: {listed}")
        shown_names = window.script(
            "return [...document.querySelectorAll('.agents__item')].map((item) => item.querySelector('.agents__name').textContent);")
        check(shown_names == ["Scout Two"], f"the list shows {shown_names}")
        users = [credential_user(pubkey, view["relay"]) for view in listed]
        check(all(keyring_holds(user) for user in users), f"the keyring lacks one of {users}")

        window.find('button[name="delete-agent"]').click()
        window.screenshot("5-deletion-asked")
        window.find('button[name="confirm-delete"]').click()
        window.wait_for(lambda w: not w.script("return !!document.querySelector('.agents__item');"),
                        "the agent gone from the list")
        window.screenshot("6-agent-deleted")
        left = [view for view in invoke(window, "app_agent_list") if view["pubkey"] == pubkey]
        check(left == [], f"app_agent_list still has {left}")
        check(not any(keyring_holds(user) for user in users), "the keyring still holds the agent's key")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
