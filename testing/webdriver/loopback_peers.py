"""The loopback peers of an end-to-end test: zuvo_demo_peers (the account service stand-in and a
seeded community relay) and a second person's nostr-tools client of that relay (testing/node/
relay_peer.mjs), each a child process ended with the test."""

import base64
import json
import os
import pathlib
import queue
import re
import subprocess
import threading
import time

from child_processes import end_process

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]


class PeerError(RuntimeError):
    pass


def _lines_of(stream):
    """A queue that receives the stream's lines as they come, from a reader thread."""
    lines = queue.Queue()

    def read():
        for line in stream:
            lines.put(line.rstrip("\n"))
        lines.put(None)

    threading.Thread(target=read, daemon=True).start()
    return lines


class DemoPeers:
    """Starts zuvo_demo_peers writing into `folder`; gives its addresses, channels and sign-in,
    and passes it a test's commands. With test_commands=False it runs as scripts/demo starts it
    (keeping its state in the folder, admitting huddles by itself) and is ended by a signal, as the
    demo's window closing ends it."""

    def __init__(self, binary, folder, timeout=20, test_commands=True):
        self.binary = str(binary)
        self.folder = pathlib.Path(folder)
        self.timeout = timeout
        self.test_commands = test_commands

    def __enter__(self):
        self.folder.mkdir(parents=True, exist_ok=True)
        arguments = [self.binary, str(self.folder)] + (["--test-commands"] if self.test_commands else [])
        self.process = subprocess.Popen(arguments, stdin=subprocess.PIPE if self.test_commands else None,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = self.lines = _lines_of(self.process.stdout)
        deadline = time.monotonic() + self.timeout
        printed = []
        while time.monotonic() < deadline:
            try:
                line = lines.get(timeout=max(deadline - time.monotonic(), 0.1))
            except queue.Empty:
                break
            if line is None:
                raise PeerError("zuvo_demo_peers ended: " + " / ".join(printed))
            printed.append(line)
            sign_in = re.match(r"Sign in as (\S+) with the password (\S+)", line)
            if sign_in:
                self.email, self.password = sign_in.groups()
            if line.startswith("Running until"):
                settings = self.settings = json.loads((self.folder / "peers.json").read_text())
                self.accounts_origin = settings["accounts_origin"]
                self.relay_origin = settings["relay_origin"]
                self.relay_websocket = settings["relay_websocket"]
                self.channels = settings["channels"]
                self.person_key = settings["person_key"]
                self.staff_origin = settings.get("staff_origin")
                self.workflow_id = settings.get("workflow_id")
                self.others = settings["others"]
                self.authority_file = self.folder / "authority.pem"
                return self
        raise PeerError("zuvo_demo_peers did not start: " + " / ".join(printed))

    def __exit__(self, *failure):
        if self.process.stdin:
            self.process.stdin.close()
        end_process(self.process)

    def refuse_next_publish(self, reason, kind=9):
        """The relay refuses the next event of the kind (a message unless told) published to it,
        over HTTP or its socket; the page's other events go through meanwhile."""
        self.process.stdin.write(f"refuse-next-publish {kind} {reason}\n")
        self.process.stdin.flush()
        answer = self.lines.get(timeout=self.timeout)
        if answer != "ok":
            raise PeerError(f"refuse-next-publish: {answer}")

    def refuse_next_older_page(self, reason):
        """The relay closes the next subscription that asks for older events, with the reason."""
        self._command(f"refuse-next-older-page {reason}")

    def set_down(self, down, accounts_too=False):
        """Stops (down) or starts again the community relay, and with accounts_too the account
        service; their stores and ports stay."""
        self._command(f"{'peers' if accounts_too else 'relay'}-{'down' if down else 'up'}")

    def seed_busy(self, messages, images=0):
        """Adds the channel "busy" with that many messages (every so many with a picture); gives its id."""
        return self._value(f"seed-busy {messages} {images}")

    def invitation_token(self, email):
        """The link token of the invitation the account service last mailed to the address."""
        return self._value(f"invitation-token {email}")

    def invite(self, email, role):
        """Invites the address into the demo community as a member would; gives the mailed link token."""
        return self._value(f"invite {email} {role}")

    def _value(self, line):
        """Passes a command that answers "ok <value>"; gives the value."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.lines.get(timeout=self.timeout)
        if not answer.startswith("ok "):
            raise PeerError(f"{line.split()[0]}: {answer}")
        return answer[3:]

    def _command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.lines.get(timeout=self.timeout)
        if answer != "ok":
            raise PeerError(f"{line.split()[0]}: {answer}")

    def huddle_admit(self):
        """The relay admits the next huddle audio connection, the person alone in its roster."""
        self._command("huddle-admit")

    def huddle_send(self, message):
        """The relay sends the message (a roster change) on the admitted huddle connection."""
        self._command("huddle-send " + json.dumps(message, separators=(",", ":")))

    def huddle_video(self, url, token):
        """The relay offers this media server's address and pass at the next ask for a huddle's."""
        self._command("huddle-video " + json.dumps({"url": url, "token": token}, separators=(",", ":")))

    def store_media(self, path, content_type):
        """Puts the file on the relay as a second person's upload would; gives (url, sha256, size)."""
        self.process.stdin.write(f"store-media {content_type} {path}\n")
        self.process.stdin.flush()
        answer = self.lines.get(timeout=self.timeout)
        if not answer.startswith("ok "):
            raise PeerError(f"store-media: {answer}")
        url, digest, size = answer[3:].split()
        return url, digest, int(size)

    def stored_size(self, sha256):
        """The size of the file the relay took with this digest, or None."""
        self.process.stdin.write(f"stored-size {sha256}\n")
        self.process.stdin.flush()
        answer = self.lines.get(timeout=self.timeout)
        if answer == "missing":
            return None
        if not answer.startswith("ok "):
            raise PeerError(f"stored-size: {answer}")
        return int(answer[3:])

    def save_media(self, sha256, path):
        """Writes the file the relay took with this digest to `path`; gives the content type it was
        sent with, or None when the relay holds no such file."""
        self.process.stdin.write(f"save-media {sha256} {path}\n")
        self.process.stdin.flush()
        answer = self.lines.get(timeout=self.timeout)
        if answer == "missing":
            return None
        if not answer.startswith("ok "):
            raise PeerError(f"save-media: {answer}")
        return answer[3:]

    def staff_requests(self):
        """What reached the staff API so far: [{method, url, target, authorization, body}]."""
        self.process.stdin.write("staff-requests\n")
        self.process.stdin.flush()
        answer = self.lines.get(timeout=self.timeout)
        if not answer.startswith("ok "):
            raise PeerError(f"staff-requests: {answer}")
        return json.loads(answer[3:])


def run_node_judge(script, cases, timeout=60):
    """Runs testing/node/<script> over the cases, one a line, and gives its answers in order."""
    completed = subprocess.run(["node", str(SOURCE_DIR / "testing" / "node" / script)],
                               input="".join(case + "\n" for case in cases), capture_output=True, text=True,
                               timeout=timeout, check=True)
    answers = completed.stdout.splitlines()
    if len(answers) != len(cases):
        raise PeerError(f"{script} answered {len(answers)} lines for {len(cases)} cases: {completed.stderr}")
    return answers


class NodeRelayPeer:
    """A second person on the relay through nostr-tools, one command and one answer at a time."""

    def __init__(self, authority_file, timeout=20):
        self.authority_file = str(authority_file)
        self.timeout = timeout

    def __enter__(self):
        environment = dict(os.environ, NODE_EXTRA_CA_CERTS=self.authority_file)
        script = SOURCE_DIR / "testing" / "node" / "relay_peer.mjs"
        self.process = subprocess.Popen(["node", "--experimental-websocket", "--no-warnings", str(script)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        env=environment)
        self.answers = _lines_of(self.process.stdout)
        return self

    def __exit__(self, *failure):
        self.process.stdin.close()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def ask(self, line, timeout=None):
        """Sends one command and gives what follows "ok" in its answer; fails on "fail"."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        try:
            answer = self.answers.get(timeout=timeout or self.timeout)
        except queue.Empty:
            raise PeerError(f"no answer to {line.split(' ')[0]}") from None
        if answer is None or not answer.startswith("ok"):
            raise PeerError(f"{line.split(' ')[0]}: {answer}")
        return answer[3:]

    def connect(self, websocket_url, secret_hex):
        self.ask(f"connect {websocket_url} {secret_hex}")

    def subscribe(self, group):
        self.ask(f"subscribe {group}")

    def publish(self, group, content):
        return self.ask(f"publish {group} {json.dumps(content)}")

    def publish_tagged(self, group, tags, content):
        """A message with further tags (an "imeta" naming a file, for one)."""
        encoded = base64.b64encode(json.dumps(tags).encode()).decode()
        return self.ask(f"publish-tagged {group} {encoded} {json.dumps(content)}")

    def wait_for_message(self, content, timeout=20):
        """The message with this content once it reaches the relay, its signature checked."""
        return json.loads(self.ask(f"wait {json.dumps(content)} {int(timeout * 1000)}", timeout + 5))

    def wait_for_change(self, kind, event_id, timeout=20):
        """The first event of the kind (7 a reaction, 9 an edit, 5 a deletion) that names the event."""
        return json.loads(self.ask(f"wait-change {kind} {event_id} {int(timeout * 1000)}", timeout + 5))

    def profile(self, name):
        """Publishes the person's profile with the name."""
        self.ask(f"profile {json.dumps(name)}")

    def delete(self, group, event_id):
        """Deletes the person's own message, as their client would."""
        return self.ask(f"delete {group} {event_id}")

    def wait_for_direct(self, timeout=20):
        """The id of the first direct-message channel the relay lists this person in."""
        return self.ask(f"wait-direct {int(timeout * 1000)}", timeout + 5)


class PairingPhone:
    """A phone that pairs with Zuvo over the relay in the link (testing/node/pairing_relay_phone.mjs),
    trusting only the loopback peers' authority; its reports are read one JSON line at a time."""

    def __init__(self, link, authority_file, timeout=30):
        script = SOURCE_DIR / "testing" / "node" / "pairing_relay_phone.mjs"
        self.process = subprocess.Popen(["node", str(script), link, os.urandom(32).hex(), str(authority_file)],
                                        stdout=subprocess.PIPE, text=True)
        self.lines = _lines_of(self.process.stdout)
        self.timeout = timeout

    def __enter__(self):
        return self

    def __exit__(self, *failure):
        end_process(self.process)

    def report(self, key):
        """The next report that has `key`; fails on the phone's failure or its end."""
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=max(deadline - time.monotonic(), 0.1))
            except queue.Empty:
                break
            if line is None:
                raise PeerError(f"the phone ended before its {key}")
            report = json.loads(line)
            if "fail" in report:
                raise PeerError(f"the phone failed: {report['fail']}")
            if key in report:
                return report
        raise PeerError(f"no {key} from the phone")
