"""End to end in the real window against the demo community's relay: a channel template is made a
kit (checked and sealed by the core, its event signed by the core and posted to the relay), and
read back from the relay and opened by the core; the signed event is one nostr-tools verifies,
with exactly the kit's d and t tags and content that is not the record in the clear. Then a
workflow's 45 runs are paged through, 20 at a time, until the last page. A screenshot of each
screen is kept in the output folder.
Usage: kits_and_runs_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import json
import pathlib
import shutil
import sys
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers, run_node_judge  # noqa: E402
from main_road_test import check, own_copy, sign_in  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402


def count(window, css):
    return window.script("return document.querySelectorAll(arguments[0]).length;", css)


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    with DemoPeers(demo_peers, output / "peers") as peers, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=own_copy(output / "profile")) as window:
        sign_in(window, peers)
        window.find(".sidebar__kits").click()
        window.wait_for(lambda w: "No kits yet" in w.find(".kits__list").text(), "the empty shelf of kits")
        window.find('input[name="kit-id"]').type("standup")
        window.find('input[name="kit-name"]').type("Daily stand-up")
        window.find('textarea[name="kit-description"]').type("Three questions every morning")
        window.screenshot("1-kit-drafted")
        window.find('.kits__form button[type="submit"]').click()
        window.wait_for(lambda w: count(w, '.kits__kit[data-kit-id="standup"]') == 1, "the kit read back from the relay")
        window.screenshot("2-kit-saved-and-read")

        signed = json.loads(window.find(".kits__signed").attribute("data-signed"))
        check(run_node_judge("events.mjs", ["check " + json.dumps(signed)]) == ["ok"], "the kit event's signature")
        community = peers.relay_origin + "/"
        d = "zuvo-channel-kit-v1:" + urllib.parse.quote(community, safe="-_.!~*'()") + ":template:standup"
        check(signed["kind"] == 30078 and signed["pubkey"] == peers.person_key, f"the kit event: {signed}")
        check(signed["tags"] == [["d", d], ["t", "zuvo-channel-kit-v1"]], f"the kit's tags: {signed['tags']}")
        check("Daily stand-up" not in signed["content"] and len(signed["content"]) > 100, "the sealed content")
        check(window.find(".kits__kit").attribute("data-event-id") == signed["id"], "the kit read is the one signed")
        window.find(".kits__form .button:not(.button--primary)").click()

        window.find(".sidebar__runs").click()
        window.find('input[name="workflow-id"]').type(peers.workflow_id)
        window.find(".workflows__ask button").click()
        window.wait_for(lambda w: count(w, ".workflows__run") == 20, "the first page of runs")
        window.screenshot("3-runs-first-page")
        window.find(".workflows__more").click()
        window.wait_for(lambda w: count(w, ".workflows__run") == 40, "the second page of runs")
        window.find(".workflows__more").click()
        window.wait_for(lambda w: count(w, ".workflows__run") == 45
                        and not w.script("return !!document.querySelector('.workflows__more');"), "the last page of runs")
        ids = window.script("return [...document.querySelectorAll('.workflows__run')].map((row) => row.dataset.runId);")
        check(len(set(ids)) == 45 and ids == sorted(ids, reverse=True), "every run once, newest first")
        window.screenshot("4-runs-last-page")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
