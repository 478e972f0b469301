#!/usr/bin/env python3
"""Time from the window's start to the signed-in channel view drawn.

Starts the loopback peers (zuvo_demo_peers), signs in once in a fresh profile and opens a channel,
then starts the window again on that profile, which comes back signed in to the same channel, and
takes the time until the channel's messages are drawn: from the window's process start (its start
time in /proc), from asking WebDriver for the window (which starts WebDriver's own browser session
first), and within the page from its navigation start. Reports the median over the runs.

    scripts/with-test-services bench/channel_view_time.py [--build build] [--runs 5]
"""

import argparse
import os
import pathlib
import statistics
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "testing" / "webdriver"))
from loopback_peers import DemoPeers  # noqa: E402
from zuvo_webdriver import ZuvoWindow, private_environment  # noqa: E402

MESSAGES_DRAWN = "return document.querySelector('.message__text') ? performance.now() : null;"


COPY_PLACES = ("return Object.keys(JSON.parse(localStorage.getItem('zuvo.offline') || '{}'))"
               ".filter((place) => !place.endsWith(' profiles')).length;")


def drawn(window):
    """performance.now() of the page when the channel's messages are first seen, asked every 10 ms."""
    return window.wait_for(lambda w: w.script(MESSAGES_DRAWN), "the channel view drawn", timeout=30, every=0.01)


def seconds_since_window_start(window):
    """How long ago the window's own process started (its start time in /proc, as ZuvoWindow noted
    it), by the boot clock that /proc counts process starts in."""
    if not window.window_processes:
        raise RuntimeError("the window's process was not found under the driver")
    started = int(window.window_processes[0][1]) / os.sysconf("SC_CLK_TCK")
    return time.clock_gettime(time.CLOCK_BOOTTIME) - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    build = pathlib.Path(options.build)
    host = build / "app" / "zuvo_automation_host"
    with tempfile.TemporaryDirectory() as folder, DemoPeers(build / "testing" / "zuvo_demo_peers",
                                                             pathlib.Path(folder) / "peers") as peers:
        profile = private_environment(pathlib.Path(folder) / "profile")
        arguments = ["--peers", str(peers.folder)]
        with ZuvoWindow(host, pathlib.Path(folder) / "first", arguments, profile) as window:
            window.wait_for(lambda w: w.find('input[name="email"]'), "the sign-in form")
            window.find('input[name="email"]').type(peers.email)
            window.find('input[name="password"]').type(peers.password + "\ue007")
            window.wait_for(lambda w: w.find(f'[data-channel-id="{peers.channels["general"]}"]'), "the channels")
            window.find(f'[data-channel-id="{peers.channels["general"]}"]').click()
            window.wait_for(lambda w: w.script(MESSAGES_DRAWN), "the channel's messages")
            # A person coming back has the page's copy of what they saw, written a second after it
            # came: the window is not closed before that, or each start would be a first one.
            window.wait_for(lambda w: w.script(COPY_PLACES) >= 2, "the page's copy of the channel list and channel")
        from_process, from_start, in_page = [], [], []
        for run in range(options.runs):
            started = time.monotonic()
            with ZuvoWindow(host, pathlib.Path(folder) / f"run-{run}", arguments, profile) as window:
                drawn_at = drawn(window)
                from_process.append(seconds_since_window_start(window) * 1000)
                from_start.append((time.monotonic() - started) * 1000)
                in_page.append(drawn_at)
    print(f"runs: {options.runs}")
    print(f"window's process start to channel view drawn: {statistics.median(from_process):.0f} ms (median)")
    print(f"asking WebDriver for the window to channel view drawn: {statistics.median(from_start):.0f} ms (median, "
          f"WebDriver's own start included)")
    print(f"page navigation to channel view drawn: {statistics.median(in_page):.0f} ms (median)")


if __name__ == "__main__":
    main()
