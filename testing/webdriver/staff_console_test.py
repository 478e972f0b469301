"""End to end in the real window: the demo community's relay names a staff API (zuvo_demo_peers'
stand-in under the public name staff.zuvo.example, which the window reaches on loopback), whose
probe says the signed-in person is an operator, so the sidebar offers the staff console. Two
reports, one carrying its message and one whose event is read for its preview, are resolved at
once; a member found by name is made a moderator; a feedback item's image attachment is shown once
the core has checked it; the lookup of an event the staff API does not know is shown as refused. The
stand-in receives exactly the state-changing requests the person asked for, and every request it
received carries an authorisation that nostr-tools accepts for its URL, method and body. A
screenshot of each screen is kept in the output folder.
Usage: staff_console_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import json
import pathlib
import re
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers, run_node_judge  # noqa: E402
from main_road_test import check, own_copy, sign_in  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

SPAM_REPORT = "3b241101-e2bb-4255-8caf-4136c566a962"
ABUSE_REPORT = "9a7b3c1d-2e4f-4a6b-8c9d-0e1f2a3b4c5d"
UUID_V4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
CHOOSE = """
const field = document.querySelector(arguments[0]);
field.value = arguments[1];
field.dispatchEvent(new Event('change', {bubbles: true}));
"""


class StaffRequests:
    """The stand-in's requests, judged a batch at a time while their authorisations are fresh."""

    def __init__(self, peers):
        self.peers = peers
        self.judged = 0
        self.changes = []

    def judge(self):
        requests = self.peers.staff_requests()
        fresh = requests[self.judged:]
        self.judged = len(requests)
        cases = [json.dumps({"authorization": request["authorization"], "url": request["url"],
                             "method": request["method"], "payloadAlways": True,
                             **({"body": request["body"].encode().hex()} if request["body"] else {})})
                 for request in fresh]
        answers = run_node_judge("nip98.mjs", cases) if cases else []
        for request, answer in zip(fresh, answers):
            check(answer == "ok", f"{request['method']} {request['target']}: {answer}")
        self.changes += [request for request in fresh if request["method"] != "GET"]
        return fresh


TAB_ROW = """
const tabs = document.querySelector('.staff__tabs')?.getBoundingClientRect();
const sheet = document.querySelector('.staff')?.getBoundingClientRect();
return tabs && sheet ? [tabs.x, tabs.y, tabs.width, sheet.height].map(Math.round) : null;
"""


def area(window, name, first_seen=[]):
    """Opens the area by its tab; the tab row and the console's size stay where they were first
    seen, whatever each area has loaded meanwhile."""
    first_seen.append(window.script(TAB_ROW))
    window.find(f"#staff-tab-{name}").click()
    window.wait_for(lambda w: w.script("return document.querySelector('#staff-panel')?.dataset.area;") == name,
                    f"the {name} area")
    window.script("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));")
    first_seen.append(window.script(TAB_ROW))
    check(all(seen == first_seen[0] for seen in first_seen),
          f"the tab row moved from {first_seen[0]} to {first_seen[1:]} by {name}")


def shown(window, css, text):
    return window.script("return [...document.querySelectorAll(arguments[0])].some((node) => node.textContent.includes(arguments[1]));",
                         css, text)


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    with DemoPeers(demo_peers, output / "peers") as peers, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=own_copy(output / "profile")) as window:
        staff = StaffRequests(peers)
        sign_in(window, peers)
        window.wait_for(lambda w: w.script("return !!document.querySelector('.sidebar__staff');"),
                        "the staff console in the sidebar")
        window.find(".sidebar__staff").click()
        window.wait_for(lambda w: shown(w, ".staff__preview", "Buy cheap followers")
                        and shown(w, ".staff__preview", "You all are idiots"), "both reports with their previews")
        window.screenshot("1-report-queue")

        for report in (SPAM_REPORT, ABUSE_REPORT):
            window.find(f'.staff__report[data-report-id="{report}"] input[type="checkbox"]').click()
        window.script(CHOOSE, '.staff__resolve select[name="action"]', "dismiss")
        window.find('.staff__resolve input[name="reason"]').type("Not against the rules")
        window.find('.staff__resolve button[type="submit"]').click()
        window.wait_for(lambda w: shown(w, '[role="status"]', "2 of 2 reports resolved"), "both reports resolved")
        window.script(CHOOSE, ".staff__toolbar select", "")
        window.wait_for(lambda w: w.script(
            "return [...document.querySelectorAll('.staff__report')].every((node) => node.dataset.status === 'dismissed')"
            " && document.querySelectorAll('.staff__report').length === 2;"), "the reports shown as dismissed")
        window.screenshot("2-reports-resolved")
        staff.judge()

        area(window, "record")
        window.wait_for(lambda w: shown(w, ".staff__record", "dismiss on the spam report"), "the record of actions")
        window.screenshot("3-record")

        area(window, "members")
        window.find('input[name="member-search"]').type("Robin\ue007")
        window.wait_for(lambda w: w.script("return !!document.querySelector('[data-member]');"), "Robin found")
        robin = window.script("return document.querySelector('[data-member]').dataset.member;")
        window.find(f'[data-member="{robin}"]').click()
        window.wait_for(lambda w: shown(w, ".staff__detail h3", "Robin"), "Robin's details")
        window.find('.staff__detail [aria-label="Staff role"] button').click()
        window.wait_for(lambda w: shown(w, ".staff__member-role", "moderator"), "Robin shown as a moderator")
        window.screenshot("4-member-made-moderator")
        staff.judge()

        area(window, "feedback")
        window.wait_for(lambda w: w.script("return !!document.querySelector('[data-feedback-id]');"), "the feedback list")
        window.find("[data-feedback-id]").click()
        window.wait_for(lambda w: w.script("return !!document.querySelector('.staff__attachment');"), "the attachment")
        window.find(".staff__attachment button").click()
        window.wait_for(lambda w: w.script("const image = document.querySelector('.staff__image');"
                                           " return !!image && image.complete && image.naturalWidth === 48;"),
                        "the checked attachment drawn")
        window.screenshot("5-feedback-attachment")
        staff.judge()

        area(window, "operators")
        window.wait_for(lambda w: w.script(f"return !!document.querySelector('[data-operator=\"{robin}\"]');"),
                        "Robin among the operators")
        window.screenshot("6-operators")

        area(window, "restrictions")
        window.wait_for(lambda w: shown(w, ".staff__table", "Nobody is restricted"), "the restrictions")
        window.find('input[name="event-id"]').type("0" * 64 + "\ue007")
        window.wait_for(lambda w: w.script("return document.querySelector('.staff__failure')?.dataset.fate;") == "refused",
                        "the unknown event's lookup refused")
        check("Nothing is here" in window.find(".staff__failure").text(), "the refusal shows the staff API's message")
        window.screenshot("7-restrictions-and-a-refusal")
        staff.judge()

        # Exactly what the person asked for changed anything, each with a request id of its own.
        changes = [(request["method"], request["target"]) for request in staff.changes]
        prefix = "/api/admin/v1"
        check(changes == [("POST", f"{prefix}/reports/{SPAM_REPORT}/resolve"),
                          ("POST", f"{prefix}/reports/{ABUSE_REPORT}/resolve"),
                          ("PUT", f"{prefix}/operators/{robin}")], f"the changing requests: {changes}")
        bodies = [json.loads(request["body"]) for request in staff.changes]
        request_ids = [body.pop("requestId") for body in bodies[:2]]
        check(all(UUID_V4.match(request_id) for request_id in request_ids) and request_ids[0] != request_ids[1],
              f"request ids {request_ids}")
        resolution = {"action": "dismiss", "expirationSecs": None, "reason": "Not against the rules"}
        check(bodies == [resolution, resolution, {"role": "moderator"}], f"the bodies: {bodies}")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
