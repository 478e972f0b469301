"""End to end in the real window: the signed-in person pairs a phone from Settings. The QR code
the core draws is shown, the phone (testing/node/pairing_relay_phone.mjs) reads its link and meets
Zuvo on the community's relay, the six-digit code on screen is the phone's own, and once the person
says they match the phone receives the account, and the dialog says so. A second pairing is
cancelled while its code is shown. A screenshot of each step is kept in the output folder.
Usage: pairing_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import json
import pathlib
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers, PairingPhone  # noqa: E402
from main_road_test import check, own_copy, sign_in  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402


def phase(window):
    return window.script("return document.querySelector('.pairing')?.dataset.phase ?? '';")


def pairing_text(window):
    return window.script("return document.querySelector('.pairing__text')?.textContent ?? '';")


def open_pairing(window):
    window.find('.sidebar button[aria-label="Settings"]').click()
    window.find(".settings__pair").click()
    window.wait_for(lambda w: phase(w) == "qr" and w.script("return !!document.querySelector('.pairing__qr svg');"),
                    "the pairing code's picture")
    return window.script("return document.querySelector('.pairing__link code').textContent;")


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    with DemoPeers(demo_peers, output / "peers") as peers, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=own_copy(output / "profile")) as window:
        sign_in(window, peers)
        link = open_pairing(window)
        check(link.startswith("nostrpair://"), f"the link is {link}")
        window.screenshot("1-qr-code")

        with PairingPhone(link, peers.authority_file) as phone:
            sas = phone.report("sas")["sas"]
            window.wait_for(lambda w: phase(w) == "code", "the code to compare")
            shown = window.find(".pairing__code").text()
            check(shown == sas, f"the window shows {shown}, the phone {sas}")
            window.screenshot("2-code-to-compare")

            window.find(".pairing__match").click()
            account = phone.report("received")
            check(account["received"] == ["sas-confirm", "payload"], f"the phone received {account['received']}")
            payload = json.loads(account["payload"])
            check(payload["relayUrl"] == peers.relay_origin, f"the account names {payload['relayUrl']}")
            check(payload["pubkey"] == peers.person_key and account["publicKey"] == peers.person_key,
                  f"the phone received the key of {account['publicKey']}")
        window.wait_for(lambda w: phase(w) == "complete", "the pairing complete")
        check(pairing_text(window) == "Your phone now has your account.", f"the dialog says {pairing_text(window)}")
        window.screenshot("3-complete")

        # Another pairing, cancelled while its code waits to be scanned.
        window.find(".pairing__again").click()
        window.wait_for(lambda w: phase(w) == "qr", "a second pairing code")
        window.find(".pairing__cancel").click()
        window.wait_for(lambda w: phase(w) == "cancelled", "the cancelled pairing")
        window.screenshot("4-cancelled")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
