"""Tool calls from an agent's process in the real window: a plugin's page serves a tool and starts
a declared process through the agent command, and that process calls the tool twice with
`zuvo save_note --title … --pinned true`. The person's prompt names the agent, its community, the
tool and its arguments; Deny reaches the process as a refused call, "Allow for this agent" as the
tool's answer, and the kept choice then answers the agent's next run without asking, until it is
revoked on the agent's page; after that "Allow once" answers one call only. A process of a page
that is closed stops once it prints, and after a reload of the window's page a page opened anew
works as before. A screenshot of each step is kept in the output folder.
Usage: tool_calls_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import pathlib
import secrets
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from agents_test import invoke  # noqa: E402
from loopback_peers import DemoPeers  # noqa: E402
from main_road_test import check, sign_in  # noqa: E402
from plugins_test import drop_plugin, install_shown, plugin_environment, turn_on  # noqa: E402
from settings_test import open_settings  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

FIXTURE = pathlib.Path(__file__).resolve().parent / "fixtures" / "tools_plugin"
DECLINED = "The person declined this tool call"

# The page keeps running in its frame while it is hidden.
PAGE_FRAME = "return document.querySelector('.plugin-page iframe');"
PROMPT = """
const prompt = document.querySelector('dialog[open] .tool-call');
if (!prompt) return null;
const field = (name) => prompt.querySelector(`[data-field="${name}"]`).textContent;
return { agent: field('agent'), community: field('community'), tool: field('tool'), arguments: field('arguments') };
"""
ANSWER = """
const prompt = document.querySelector('dialog[open] .tool-call');
[...prompt.querySelectorAll('button')].find((button) => button.textContent === arguments[0]).click();
"""
# One of the fixture page's functions, answered '' once it started its process, else the failure.
START = """
const done = arguments[arguments.length - 1];
window[arguments[0]](...arguments[1]).then(() => done(''), (failure) => done(String(failure)));
"""
PRINTED = """
return { output: document.querySelector('[data-output]').textContent,
         exit: document.querySelector('[data-exit]').textContent };
"""


class ToolsPage:
    """The fixture plugin's page, open in its frame, and the prompts its calls raise."""

    def __init__(self, window):
        self.window = window

    def start(self, function, *arguments):
        self.window.switch_to_frame(self.window.wait_for(lambda w: w.script(PAGE_FRAME), "the plugin's page"))
        # The frame is there before its module has run and set the page's functions.
        self.window.wait_for(lambda w: w.script("return typeof window[arguments[0]] === 'function';", function),
                             f"the page's {function}")
        started = self.window.command("POST", "/execute/async", {"script": START, "args": [function, arguments]})
        self.window.switch_to_parent()
        check(started == "", f"{function} did not start its process: {started}")

    def run(self, agent, community, title):
        self.start("runAgentTask", agent, community, title)

    def printed(self):
        """What the process printed so far, and its end once it ended."""
        self.window.switch_to_frame(self.window.script(PAGE_FRAME))
        try:
            return self.window.script(PRINTED)
        finally:
            self.window.switch_to_parent()

    def wait_for_printed(self, done, what):
        def printed_when_done(_):
            printed = self.printed()
            return printed if done(printed) else None
        return self.window.wait_for(printed_when_done, what)

    def wait_for_output(self, text, what):
        return self.wait_for_printed(lambda printed: text in printed["output"], what)

    def wait_for_end(self):
        return self.wait_for_printed(lambda printed: printed["exit"], "the process's end")

    def prompt(self):
        return self.window.wait_for(lambda w: w.script(PROMPT), "the tool call's prompt")

    def answer(self, choice):
        """Answers the prompt shown; the process's output tells when the answer arrived, since the
        next call's prompt may come at once."""
        self.window.script(ANSWER, choice)


def create_agent(window, name):
    window.find('.rail [aria-label="Agents"]').click()
    window.wait_for(lambda w: w.script("return !!document.querySelector('.agents__items');"), "the list of agents")
    window.find(".agents__actions .button--primary").click()
    window.find('input[name="agent-name"]').type(name)
    window.find("form.agents__form button[type=submit]").click()
    return window.wait_for(lambda w: w.script(
        "return document.querySelector('[data-agent-page]')?.dataset.agentPage ?? '';"), "the new agent's page")


def open_tools_page(window):
    files = {name: (FIXTURE / name).read_text() for name in ("manifest.json", "plugin.js")}
    window.find('.rail button[aria-label="Plugins"]').click()
    review = drop_plugin(window, files, "test.tools")
    for declared in ("Start processes", "agent: sh -c", "Serve tools to agents"):
        check(declared in review, f"the review shows {declared!r}: {review}")
    install_shown(window, "Test tools", "test.tools")
    turn_on(window, "Test tools", "test.tools")
    window.find('button[aria-label="Open Test tools"]').click()
    window.wait_for(lambda w: w.script(PAGE_FRAME), "the plugin's page")


def running(marker):
    return subprocess.run(["pgrep", "-f", marker], capture_output=True).returncode == 0


def kept_choices(window):
    return window.script(
        "return [...document.querySelectorAll('[data-slot=\"allowed-tools\"] li')].map((item) => item.innerText);")


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    with DemoPeers(demo_peers, output / "peers") as peers, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=plugin_environment(output)) as window:
        sign_in(window, peers)
        agent = create_agent(window, "Scout")
        community = next(view["relay"] for view in invoke(window, "app_agent_list") if view["pubkey"] == agent)
        open_tools_page(window)
        page = ToolsPage(window)

        page.run(agent, community, "Groceries")
        asked = page.prompt()
        check("Scout" in asked["agent"], f"the prompt names the agent: {asked}")
        check(community.split("://")[-1] in asked["community"], f"the prompt names {community}: {asked}")
        check(asked["tool"] == "save_note, from Test tools", f"the prompt names the tool: {asked}")
        check('"title": "Groceries"' in asked["arguments"] and '"pinned": true' in asked["arguments"],
              f"the prompt shows the arguments: {asked}")
        window.screenshot("1-prompt")
        page.answer("Deny")
        printed = page.wait_for_output("first call exit 1", "the refusal reaching the process")
        check(printed["output"] == f"{DECLINED}\nfirst call exit 1\n", f"the refused call printed {printed}")

        page.prompt()
        window.screenshot("2-prompt-again")
        page.answer("Allow for this agent")
        printed = page.wait_for_end()
        check(printed == {"output": f"{DECLINED}\nfirst call exit 1\nsaved Groceries, pinned\nsecond call exit 0\n",
                          "exit": "exit 0"}, f"the allowed call printed {printed}")
        window.screenshot("3-allowed")

        # The kept choice answers both calls of the next run: a prompt would hold the process.
        page.run(agent, community, "Milk")
        printed = page.wait_for_end()
        check(printed == {"output": "saved Milk, pinned\nfirst call exit 0\nsaved Milk, pinned\nsecond call exit 0\n",
                          "exit": "exit 0"}, f"the kept choice answered {printed}")

        window.find('.plugin-page:not([hidden]) .plugin-page__bar button').click()
        window.find('.rail [aria-label="Agents"]').click()
        window.find(f'.agents__item[data-agent="{agent}"]').click()
        kept = window.wait_for(lambda w: kept_choices(w), "the kept choice on the agent's page")
        check(len(kept) == 1 and "save_note" in kept[0] and "Test tools" in kept[0],
              f"the agent's page keeps {kept}")
        window.script("document.querySelector('[data-slot=\"allowed-tools\"]').scrollIntoView({ block: 'center' });")
        window.screenshot("4-kept-on-agent-page")
        window.find(f'[data-slot="allowed-tools"] button[aria-label="Revoke save_note for {agent}"]').click()
        window.wait_for(lambda w: not kept_choices(w), "the choice revoked")
        window.screenshot("5-revoked")

        # The rest in the dark theme, as a person who chose it sees the prompt.
        window.find('button[aria-label="Close agents"]').click()
        open_settings(window)
        window.find('dialog input[name="theme"][value="dark"]').click()
        window.script("[...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent === 'Close').click();")
        page.run(agent, community, "Bread")
        page.prompt()
        window.screenshot("6-prompt-dark")
        page.answer("Allow once")
        page.wait_for_output("first call exit 0", "the call allowed once")
        page.prompt()
        page.answer("Deny")
        printed = page.wait_for_end()
        check(printed == {"output": f"saved Bread, pinned\nfirst call exit 0\n{DECLINED}\nsecond call exit 1\n",
                          "exit": "exit 0"}, f"allowed once, then denied: {printed}")

        # A closed page's frame is forgotten: what its process prints reaches no one, so it stops.
        marker = f"ticker-{secrets.token_hex(8)}"
        page.start("startTicker", marker)
        window.wait_for(lambda w: running(marker), "the ticker running")
        window.find(".plugin-page:not([hidden]) .plugin-page__bar button:last-child").click()
        window.wait_for(lambda w: not running(marker), "the closed page's process stopped", timeout=30)

        # After a reload of the window's page a frame opened anew serves and asks as before.
        window.reload()
        sign_in(window, peers)
        window.find('.rail button[aria-label="Plugins"]').click()
        window.wait_for(lambda w: w.script(
            "return !!document.querySelector('button[aria-label=\"Open Test tools\"]');"), "the catalog")
        window.find('button[aria-label="Open Test tools"]').click()
        page.run(agent, community, "Tea")
        page.prompt()
        page.answer("Allow for this agent")
        printed = page.wait_for_end()
        check(printed == {"output": "saved Tea, pinned\nfirst call exit 0\nsaved Tea, pinned\nsecond call exit 0\n",
                          "exit": "exit 0"}, f"after the reload: {printed}")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
