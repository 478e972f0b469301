"""End to end in the real window: a website on a loopback server, opened from a conversation,
is shown in the child view over the page's own box for it, and stays there when the window
changes size; the address bar, back, forward and reload drive it; and the site finds none of
Zuvo's commands to call. Screenshots of the display (which show the child view) and of the page
are kept in the output folder.
Usage: browser_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import http.server
import pathlib
import shutil
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers  # noqa: E402
from main_road_test import ENTER, channel_button, check, own_copy, sign_in  # noqa: E402
from screen_capture import Screen  # noqa: E402
from settings_test import open_settings  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

ESCAPE = "\ue00c"

# The site's pages fill the view with one colour found nowhere else on the screen.
FIRST_COLOUR = (255, 0, 170)
SECOND_COLOUR = (0, 170, 255)
PROBE = """
const found = [];
if (typeof window.__ZUVO_IPC__ !== 'undefined') found.push('ipc bridge');
if (typeof window.zuvo !== 'undefined') found.push('zuvo');
if (window.webkit && window.webkit.messageHandlers && Object.keys(window.webkit.messageHandlers).length) found.push('handlers');
fetch('ipc://localhost/relay_sign', {method: 'POST', body: '{}'})
  .then(() => 'answered', () => 'refused')
  .then((ipc) => fetch('/report?found=' + encodeURIComponent(found.join(',')) + '&ipc=' + ipc));
"""


def page(title, colour, script=""):
    background = "#%02x%02x%02x" % colour
    return (f"<!doctype html><title>{title}</title><style>html,body{{margin:0;height:100%;background:{background}}}"
            f"</style><body><a id=next href=/second>next</a><script>{script}</script></body>").encode()


class Site:
    """A plain-HTTP site on loopback with a log of the paths asked for and the probe's reports."""

    def __init__(self, port=0):
        self.requests = []
        self.reports = []
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                target = urllib.parse.urlsplit(self.path)
                site.requests.append(target.path)
                if target.path == "/report":
                    site.reports.append(dict(urllib.parse.parse_qsl(target.query, keep_blank_values=True)))
                    body = b"ok"
                elif target.path == "/":
                    body = page("Loopback site", FIRST_COLOUR, PROBE)
                elif target.path == "/second":
                    body = page("Second page", SECOND_COLOUR)
                elif target.path == "/behind":
                    body = page("Behind the redirect", FIRST_COLOUR)
                elif target.path == "/away":
                    # On to a page of this site, only with a user name and password in the way.
                    self.send_response(302)
                    self.send_header("Location", f"http://someone:secret@{self.headers['Host']}/behind")
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                else:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                try:
                    self.wfile.write(body)
                except BrokenPipeError:
                    pass  # the view stopped this load on purpose (a refused redirect)

            def log_message(self, *arguments):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def view_state(window, key):
    return window.script("return document.querySelector('.browser__view')?.dataset[arguments[0]] ?? '';", key)


def placed_box(window):
    """The page's box for the view as it last placed it: x, y, width, height."""
    return [int(part) for part in view_state(window, "placed").split(",")]


def check_shown_over_its_box(window, colour, name, output):
    """The site's colour fills exactly a box of the placed size on the screen."""
    def shown(w):
        placed = view_state(w, "placed")
        if not placed:
            return None
        box = Screen().box_of(colour)
        width, height = placed_box(w)[2:]
        return box if box and abs(box[2] - width) <= 1 and abs(box[3] - height) <= 1 else None
    box = window.wait_for(shown, f"the site's page over the view's box ({name})")
    screen = Screen()
    screen.save_png(output / f"{name}-display.png")
    return box


def closed_port():
    """A loopback port where nothing listens any more."""
    server = http.server.HTTPServer(("127.0.0.1", 0), http.server.BaseHTTPRequestHandler)
    port = server.server_address[1]
    server.server_close()
    return port


def go_to(window, address):
    bar = window.find("#browser-address")
    bar.clear()
    bar.type(address + ENTER)


def not_loaded_text(window):
    return window.script("return document.querySelector('.browser__not-loaded')?.textContent ?? '';")


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    site = Site()
    try:
        with DemoPeers(demo_peers, output / "peers") as peers, \
                ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                           environment=own_copy(output / "profile")) as window:
            sign_in(window, peers)
            channel_button(window, peers.channels["general"]).click()
            # This window has no microphone: the record button says so beside itself, in words,
            # and the message field keeps its width.
            field_width = "return document.querySelector('.channel__column .composer textarea').getBoundingClientRect().width;"
            before_width = window.script(field_width)
            window.find('.channel__column .composer button[aria-label="Record a voice note"]').click()
            microphone = window.wait_for(
                lambda w: w.script("return document.querySelector('.voice-note__failure')?.textContent ?? '';"),
                "the microphone's failure")
            check(microphone == "Zuvo can't use a microphone here: none was found.", f"the composer says: {microphone}")
            check(abs(window.script(field_width) - before_width) < 1, "the message field narrowed for the failure")
            window.screenshot("0-no-microphone")
            window.find(".channel__website").click()
            window.find("#browser-address").type(site.origin + "/" + ENTER)
            window.wait_for(lambda w: view_state(w, "title") == "Loopback site", "the site's title")
            notice = window.find(".browser__notice").text()
            check("This is a website, not Zuvo." in notice and "127.0.0.1" in notice, f"the notice reads {notice}")
            before = check_shown_over_its_box(window, FIRST_COLOUR, "1-site", output)
            window.screenshot("1-site-page")
            window.wait_for(lambda w: site.reports, "the site's report of what it found")
            check(site.reports[0] == {"found": "", "ipc": "refused"}, f"the site found {site.reports[0]}")

            window.command("POST", "/window/rect", {"width": 1100, "height": 760})
            after = check_shown_over_its_box(window, FIRST_COLOUR, "2-after-resize", output)
            check(after != before, f"the view kept its size {before} after the window's resize")

            address = window.find("#browser-address")
            address.clear()
            address.type(site.origin + "/second" + ENTER)
            window.wait_for(lambda w: view_state(w, "title") == "Second page", "the second page")
            check_shown_over_its_box(window, SECOND_COLOUR, "3-second-page", output)
            window.find('.browser__bar button[aria-label="Back"]').click()
            window.wait_for(lambda w: view_state(w, "url") == site.origin + "/", "the first page again after Back")
            window.find('.browser__bar button[aria-label="Forward"]').click()
            window.wait_for(lambda w: view_state(w, "url") == site.origin + "/second", "the second page after Forward")
            asked = site.requests.count("/second")
            window.find('.browser__bar button[aria-label="Reload"]').click()
            window.wait_for(lambda w: site.requests.count("/second") > asked, "the second page asked again on Reload")
            window.wait_for(lambda w: w.script("return document.querySelector('#browser-address').value;")
                            == site.origin + "/second", "the address bar following the view")

            # A box smaller than the room left: the view holds that size, not the rest of the window.
            window.script("document.querySelector('.browser__view').style.cssText ="
                          " 'flex: none; width: 240px; height: 120px; margin: 40px;';")
            def near_small(box):
                return abs(box[0] - 240) <= 1 and abs(box[1] - 120) <= 1
            window.wait_for(lambda w: view_state(w, "placed") and near_small(placed_box(w)[2:]),
                            f"the smaller box placed (now {view_state(window, 'placed')})")
            small = check_shown_over_its_box(window, SECOND_COLOUR, "5-small-box", output)
            check(near_small(small[2:]), f"the view drew {small[2:]} in a box of 240 x 120")
            window.script("document.querySelector('.browser__view').style.cssText = '';")
            window.wait_for(lambda w: view_state(w, "placed") and not near_small(placed_box(w)[2:]), "the full box placed again")
            check_shown_over_its_box(window, SECOND_COLOUR, "6-box-again", output)

            # A redirect on to an address with credentials is not followed, and the pane says so.
            go_to(window, site.origin + "/away")
            window.wait_for(lambda w: "won't open" in not_loaded_text(w), "the refused redirect explained")
            time.sleep(0.5)
            check(view_state(window, "title") != "Behind the redirect" and not view_state(window, "url").endswith("/behind"),
                  f"the page behind the redirect was loaded: {view_state(window, 'url')}")
            check(window.script("return document.querySelector('#browser-address').value;") == site.origin + "/away",
                  "the address bar lost the address asked for")
            window.screenshot("7-redirect-refused")

            # An address where nothing answers says why in the pane, keeps the address, and tries again.
            port = closed_port()
            closed = f"http://127.0.0.1:{port}/"
            go_to(window, closed)
            window.wait_for(lambda w: "Nothing answered at 127.0.0.1" in not_loaded_text(w), "the failed load explained")
            check(window.script("return document.querySelector('#browser-address').value;") == closed,
                  "the address bar lost the address that failed")
            window.screenshot("8-not-loaded-light")
            open_settings(window)
            window.find('dialog input[name="theme"][value="dark"]').click()
            window.keys(ESCAPE)
            window.wait_for(lambda w: not w.script("return !!document.querySelector('dialog[open]');"), "the settings closed")
            window.screenshot("9-not-loaded-dark")
            # Once the website runs, Try again opens it.
            revived = Site(port)
            try:
                window.find(".browser__not-loaded button").click()
                window.wait_for(lambda w: view_state(w, "title") == "Loopback site", "the website on the second try")
                check_shown_over_its_box(window, FIRST_COLOUR, "10-tried-again-dark", output)
            finally:
                revived.close()

            window.find(".browser__bar .button:last-child").click()
            window.wait_for(lambda w: Screen().box_of(SECOND_COLOUR) is None, "the view gone once the website is closed")
            window.screenshot("4-closed")
    finally:
        site.close()
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
