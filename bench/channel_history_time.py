#!/usr/bin/env python3
"""A channel of many messages paged back to its first one in the signed-in window.

Starts the loopback peers with a channel "busy" of that many messages, signs in, opens the
channel and takes: the time from the click to the first page drawn; the time from there to the
channel's first message drawn, scrolling to the top each time a page has come in; and the
memory of the window's process tree (Pss by kind of process, and resident memory with each page
counted once, as bench/window_footprint.py reads them) with the whole history loaded. Reports the
median over the runs.

    scripts/with-test-services bench/channel_history_time.py [--build build] [--messages 10000] [--runs 3]
"""

import argparse
import pathlib
import statistics
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "testing" / "webdriver"))
sys.path.insert(0, str(ROOT / "bench"))
from loopback_peers import DemoPeers  # noqa: E402
from main_road_test import own_copy, sign_in  # noqa: E402
from window_footprint import automation_host, kind_of, process_tree, tree_footprint  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402

SHOWN = ("return [...document.querySelectorAll('.channel__column .message__text')]"
         ".some((node) => node.textContent === arguments[0]);")


def wait_until(window, condition, what, every=0.01):
    """The time at which `condition` (a function of the window) first held."""
    window.wait_for(condition, what, timeout=300, every=every)
    return time.monotonic()


def one_run(build, folder, peers, busy, messages, run):
    with ZuvoWindow(build / "app" / "zuvo_automation_host", folder / f"window-{run}",
                    ["--peers", str(peers.folder)], own_copy(folder / f"profile-{run}")) as window:
        sign_in(window, peers)
        button = window.find(f'.sidebar [data-channel-id="{busy}"]')
        clicked = time.monotonic()
        button.click()
        drawn = wait_until(window, lambda w: w.script(SHOWN, f"Message {messages} of the busy channel"), "first page")
        first = "Message 1 of the busy channel"

        def at_first(w):
            w.script("document.querySelector('.channel__column .message-list').scrollTop = 0;")
            return w.script(SHOWN, first)

        reached = wait_until(window, at_first, "first message", every=0.05)
        time.sleep(2)
        pss, resident = tree_footprint(process_tree(automation_host(window.driver.pid)), kind_of)
        return (drawn - clicked) * 1000, (reached - drawn) * 1000, pss, resident


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--messages", type=int, default=10_000)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    build = pathlib.Path(options.build)
    with tempfile.TemporaryDirectory() as folder, \
            DemoPeers(build / "testing" / "zuvo_demo_peers", pathlib.Path(folder) / "peers", timeout=300) as peers:
        busy = peers.channels["busy"] = peers.seed_busy(options.messages)
        results = [one_run(build, pathlib.Path(folder), peers, busy, options.messages, run) for run in range(options.runs)]
    first_page = statistics.median(result[0] for result in results)
    to_first = statistics.median(result[1] for result in results)
    pss = {kind: statistics.median(result[2].get(kind, 0) for result in results) for kind in results[0][2]}
    resident = {kind: statistics.median(result[3].get(kind, 0) for result in results) for kind in results[0][3]}
    print(f"runs: {options.runs}, messages: {options.messages}")
    print(f"click to first page drawn: {first_page:.0f} ms (median)")
    print(f"first page to the channel's first message drawn: {to_first / 1000:.1f} s (median)")
    print("tree's Pss with the whole history: " + ", ".join(f"{kind} {kib / 1024:.1f} MiB" for kind, kib in pss.items())
          + f" (total {sum(pss.values()) / 1024:.1f} MiB)")
    if sum(resident.values()):
        print("tree's resident memory, each page once: "
              + ", ".join(f"{kind} {kib / 1024:.1f} MiB" for kind, kib in resident.items())
              + f" (total {sum(resident.values()) / 1024:.1f} MiB)")


if __name__ == "__main__":
    main()
