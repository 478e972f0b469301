"""Plugins in the real window: a plugin folder dropped on the plugins page, its declared access
shown before it is installed and before it is turned on, its page running in a sandboxed frame of
its own, and that frame refused whenever it names another plugin (an installed one or a built-in
page) or a command that is no host service. A screenshot of each step is kept in the output folder.
Usage: plugins_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import json
import pathlib
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers  # noqa: E402
from main_road_test import check, own_copy, sign_in  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

FIXTURE = pathlib.Path(__file__).resolve().parent / "fixtures" / "notes_plugin"
REFUSED = "This page may not act for that plugin"

# Loose files dropped on the page, as a person drops a plugin's files.
DROP = """
const dropped = new DataTransfer();
for (const [name, text] of Object.entries(arguments[0])) dropped.items.add(new File([text], name));
document.querySelector('[data-drop-folder]')
  .dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, bubbles: true, cancelable: true }));
"""

# A call from the page the script runs in, answered as {ok} or {err}.
INVOKE = "return window.zuvo.invoke(arguments[0], arguments[1]).then((ok) => ({ ok }), (err) => ({ err }));"

ROW = "return document.querySelector(`[data-plugin=\"${arguments[0]}\"]`)?.innerText ?? '';"


def drop_plugin(window, files, plugin_id):
    """The review of the dropped plugin, once it has replaced the one before."""
    window.wait_for(lambda w: w.script("return !!document.querySelector('[data-drop-folder]');"), "the drop target")
    window.script(DROP, files)
    return window.wait_for(lambda w: w.script(
        "const review = document.querySelector('[data-import-preview] [data-candidate]')?.innerText ?? '';"
        "return review.includes(arguments[0]) ? review : '';", plugin_id), f"the review of {plugin_id}")


def install_shown(window, name, plugin_id):
    window.find(f'[data-import-preview] button[aria-label="Install {name}"]').click()
    window.wait_for(lambda w: w.script(ROW, plugin_id), f"{name} in the catalog")


def turn_on(window, name, plugin_id):
    window.wait_for(lambda w: w.script(
        "return !!document.querySelector(`button[aria-label=\"Turn on ${arguments[0]}\"]:not(:disabled)`);", name),
        "the plugin ready to be turned on")
    window.find(f'button[aria-label="Turn on {name}"]').click()
    window.wait_for(lambda w: w.script(
        "return document.querySelector(`[data-plugin=\"${arguments[0]}\"] [data-state]`)?.dataset.state;",
        plugin_id) == "on", "the plugin turned on")


def plugin_environment(output):
    """A Zuvo of its own whose plugins live in the output folder."""
    environment = own_copy(output / "profile")
    environment["ZUVOCTL_HOME"] = str(output / "plugin-home")
    return environment


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    environment = plugin_environment(output)
    manifest = json.loads((FIXTURE / "manifest.json").read_text())
    files = {"manifest.json": (FIXTURE / "manifest.json").read_text(), "plugin.js": (FIXTURE / "plugin.js").read_text()}
    with DemoPeers(demo_peers, output / "peers") as peers, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=environment) as window:
        sign_in(window, peers)
        window.find('.rail button[aria-label="Plugins"]').click()
        window.wait_for(lambda w: w.script("return document.querySelectorAll('[data-plugin]').length > 0;"),
                        "the catalog")
        # It opens at its top, where the ways to add a plugin are.
        window.wait_for(lambda w: w.script("""
const sheet = document.querySelector('dialog[open] .plugins');
for (let node = sheet; node; node = node.parentElement) if (node.scrollTop > 0) return false;
return !!sheet;"""), "the plugins dialog at its top")
        window.screenshot("1-catalog")

        review = drop_plugin(window, files, "test.notes")
        for declared in ("Run commands", "hello: echo hello from the host", "Connect to", "https://notes.example",
                         "Read and upload files", "Not signed"):
            check(declared in review, f"the review before installing shows {declared!r}: {review}")
        window.screenshot("2-review-before-install")
        install_shown(window, "Test notes", "test.notes")
        # With everything it found installed, the review offers Done, not Discard.
        window.wait_for(lambda w: w.script(
            "return document.querySelector('[data-import-preview] .sheet__end button')?.textContent.trim();") == "Done",
            "the review done")
        row = window.script(ROW, "test.notes")
        check("Off" in row and "hello: echo hello from the host" in row,
              f"the installed plugin is off and shows what it may do: {row}")
        window.script("document.querySelector('[data-plugin=\"test.notes\"]').scrollIntoView({ block: 'center' });")
        window.screenshot("3-installed-off")

        other = dict(manifest, id="test.other", name="Test other")
        drop_plugin(window, {"manifest.json": json.dumps(other), "plugin.js": files["plugin.js"]}, "test.other")
        install_shown(window, "Test other", "test.other")

        turn_on(window, "Test notes", "test.notes")
        revisions = window.script(INVOKE, "plugin_catalog", {})["ok"]["catalog"]["plugins"]
        revision = {row["manifest"]["id"]: row["revision"] for row in revisions}
        # The application's own page may not act for an installed plugin either.
        own_page = window.script(INVOKE, "plugin_host_resolve_directory",
                                 {"id": "test.notes", "revision": revision["test.notes"], "path": "~"})
        check(own_page == {"err": REFUSED}, f"the window's own page acting for the plugin: {own_page}")

        window.find('button[aria-label="Open Test notes"]').click()
        frame = window.wait_for(lambda w: w.script(
            "return [...document.querySelectorAll('.plugin-page')].find((page) => !page.hidden)"
            "?.querySelector('iframe') ?? null;"), "the plugin's page")
        check(window.script("return arguments[0].getAttribute('sandbox');", frame) == "allow-scripts",
              "the plugin's frame is sandboxed")
        window.switch_to_frame(frame)
        answer = window.wait_for(lambda w: w.script(
            "const answer = document.querySelector('[data-answer]')?.textContent;"
            "return answer && answer !== '(waiting)' ? answer : '';"), "the plugin's command answered")
        check(answer == "hello from the host\n", f"the plugin's command answered {answer!r}")
        check(window.script("return window.origin;") == "null", "the frame has no origin of its own")
        check(window.script("return window.zuvoPlugin.id;") == "test.notes", "the frame's runtime names its plugin")
        own = window.script(INVOKE, "plugin_host_resolve_directory",
                            {"id": "test.notes", "revision": revision["test.notes"], "path": "~"})
        check("ok" in own, f"the frame acting for its own plugin: {own}")
        for named, at in (("test.other", revision["test.other"]), ("zuvo.channels", "bundled"),
                          ("test.notes", "bundled")):
            refused = window.script(INVOKE, "plugin_host_resolve_directory", {"id": named, "revision": at, "path": "~"})
            check(refused == {"err": REFUSED}, f"the frame naming {named} at {at}: {refused}")
        not_host = window.script(INVOKE, "identity_restore", {})
        check(not_host == {"err": "Command identity_restore not allowed by ACL"}, f"the frame asking for the identity: {not_host}")
        window.switch_to_parent()
        window.screenshot("4-plugin-page")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
