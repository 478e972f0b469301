"""Drives Zuvo's real window through WebKitWebDriver (Debian's webkit2gtk-driver) with the W3C
WebDriver protocol over HTTP on loopback, using the standard library only.

The driver starts the browser it is given, the test program zuvo_automation_host, whose main web
view joins the driver's session; Zuvo itself never takes part in automation."""

import base64
import json
import os
import pathlib
import socket
import subprocess
import time
import urllib.error
import urllib.request

from child_processes import end_process, end_process_group, end_window_processes, zuvo_processes_under

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"
REPAINT_FOR_A_WHILE = """
const root = document.documentElement;
let frame = 0;
const repaint = () => {
  if (frame++ < 120) {
    root.style.outline = frame % 2 ? "1px solid transparent" : "2px solid transparent";
    requestAnimationFrame(repaint);
  } else {
    root.style.removeProperty("outline");
  }
};
repaint();
"""


class WebDriverError(RuntimeError):
    pass


def free_loopback_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Element:
    def __init__(self, session, element_id):
        self.session = session
        self.id = element_id

    def text(self):
        return self.session.command("GET", f"/element/{self.id}/text")

    def click(self):
        self.session.command("POST", f"/element/{self.id}/click", {})

    def type(self, text):
        self.session.command("POST", f"/element/{self.id}/value", {"text": text})

    def clear(self):
        self.session.command("POST", f"/element/{self.id}/clear", {})

    def attribute(self, name):
        return self.session.command("GET", f"/element/{self.id}/attribute/{name}")


class ZuvoWindow:
    """One driver and one Zuvo window under it. Use as a context manager: leaving it ends the
    session, which ends the window, and stops the driver."""

    def __init__(self, zuvo_binary, output_folder, arguments=(), environment=None, timeout=60, driver_prefix=()):
        """`driver_prefix` is a command the driver runs under (a session of its own, say); the
        driver then leads a process group of its own, which leaving ends whole."""
        self.zuvo_binary = str(zuvo_binary)
        self.driver_prefix = list(driver_prefix)
        self.output = pathlib.Path(output_folder)
        self.arguments = list(arguments)
        self.environment = environment
        self.timeout = timeout
        self.port = free_loopback_port()
        self.driver = None
        self.session_id = None
        self.window_processes = []

    def __enter__(self):
        self.output.mkdir(parents=True, exist_ok=True)
        self.driver_log = open(self.output / "webdriver.log", "wb")
        self.driver = subprocess.Popen(
            [*self.driver_prefix, "WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            stdout=self.driver_log, stderr=subprocess.STDOUT, env=self.environment,
            start_new_session=bool(self.driver_prefix))
        self._wait_for_driver()
        capabilities = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": self.zuvo_binary, "args": self.arguments}}}}
        answer = self._request("POST", "/session", capabilities)
        self.session_id = answer["sessionId"]
        self.window_processes = zuvo_processes_under(self.driver.pid)
        return self

    def __exit__(self, *failure):
        # What the window showed when a test failed is kept beside its other screenshots.
        if failure[0] is not None and self.session_id is not None:
            try:
                self.screenshot("failure")
            except (WebDriverError, OSError):
                pass
        try:
            if self.session_id is not None:
                self._request("DELETE", f"/session/{self.session_id}")
        except (WebDriverError, OSError):
            pass
        finally:
            if self.driver_prefix:
                end_process_group(self.driver)
            else:
                end_process(self.driver)
            self.driver_log.close()
            # A window the session's end left running (it happens under load) would take the next
            # window of the same profile's start as handed over to it, and that one never opens.
            if not end_window_processes(self.window_processes):
                print(f"The window {self.window_processes} outlived its driver and was ended by a signal.")

    def _wait_for_driver(self):
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            try:
                self._request("GET", "/status")
                return
            except (OSError, WebDriverError):
                if self.driver.poll() is not None:
                    raise WebDriverError("WebKitWebDriver ended before it answered")
                time.sleep(0.1)
        raise WebDriverError("WebKitWebDriver did not answer")

    def _request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(request, timeout=self.timeout) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            detail = error.read().decode(errors="replace")
            raise WebDriverError(f"{method} {path}: {error.code} {detail}") from None

    def command(self, method, path, body=None):
        return self._request(method, f"/session/{self.session_id}{path}", body)

    def title(self):
        return self.command("GET", "/title")

    def script(self, source, *arguments):
        return self.command("POST", "/execute/sync", {"script": source, "args": list(arguments)})

    def find(self, css):
        found = self.command("POST", "/element", {"using": "css selector", "value": css})
        return Element(self, found[ELEMENT_KEY])

    def switch_to_frame(self, element):
        """Runs the next scripts and finds in `element`, a frame (a script's answer or a found one)."""
        reference = element if isinstance(element, dict) else {ELEMENT_KEY: element.id}
        self.command("POST", "/frame", {"id": reference})

    def switch_to_parent(self):
        self.command("POST", "/frame/parent", {})

    def keys(self, text):
        """Types `text` into whatever has the focus, key by key, as a keyboard would."""
        pressed = []
        for character in text:
            pressed += [{"type": "keyDown", "value": character}, {"type": "keyUp", "value": character}]
        self.command("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": pressed}]})

    def use_theme(self, theme):
        """Draws the page in the theme ("light" or "dark") whatever the settings say."""
        self.script("document.querySelector('.window').dataset.theme = arguments[0];", theme)

    def hover(self, element):
        """Moves the pointer to the middle of `element`, as a mouse would."""
        move = {"type": "pointerMove", "duration": 0, "origin": {ELEMENT_KEY: element.id}, "x": 0, "y": 0}
        self.command("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [move]}]})

    def wait_for(self, condition, what, timeout=None, every=0.2):
        """Polls `condition` (a function of this window) every `every` seconds until it gives
        something true."""
        deadline = time.monotonic() + (timeout or self.timeout)
        last_error = None
        while time.monotonic() < deadline:
            try:
                value = condition(self)
                if value:
                    return value
            except WebDriverError as error:
                last_error = error
            time.sleep(every)
        raise WebDriverError(f"timed out waiting for {what}" + (f" ({last_error})" if last_error else ""))

    def reload(self):
        """Reloads the page and waits until the new document has loaded, so that nothing the
        caller looks for next is found in the old one."""
        self.script("window.zuvoBeforeReload = true; location.reload();")
        self.wait_for(lambda w: w.script(
            "return !window.zuvoBeforeReload && document.readyState === 'complete';"), "the reloaded page")

    def window_handles(self):
        return self.command("GET", "/window/handles")

    def current_window(self):
        return self.command("GET", "/window")

    def switch_to(self, handle):
        """Drives the window with this handle from now on (the huddle window among them)."""
        self.command("POST", "/window", {"handle": handle})

    def visible_text(self):
        return self.find("body").text()

    def screenshot(self, name):
        """Saves what the window shows as <output>/<name>.png and gives the path.

        WebKitGTK takes the screenshot after the page's next presentation update, and a page
        drawn in software that nothing changes never has one (the command waits for ever): an
        invisible outline that changes for a couple of seconds of frames, and is then taken away
        again, gives it one."""
        self.script(REPAINT_FOR_A_WHILE)
        png = base64.b64decode(self.command("GET", "/screenshot"))
        path = self.output / f"{name}.png"
        path.write_bytes(png)
        return path


def private_environment(folder):
    """The environment of a Zuvo run whose settings, data, caches and home stay in `folder`. The
    home holds the secure store's lock files: windows of tests side by side, each with a store of
    its own, would otherwise take one another's locks and be refused ("Another Zuvo app is
    accessing secure storage")."""
    environment = dict(os.environ)
    for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        path = pathlib.Path(folder) / name.lower()
        path.mkdir(parents=True, exist_ok=True)
        environment[name] = str(path)
    return environment
