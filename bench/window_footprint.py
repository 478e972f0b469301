#!/usr/bin/env python3
"""Idle footprint of the main window.

Starts the window host (bench/footprint/window_footprint_host.cpp) under Xvfb with a fresh home,
waits for its first page load, lets it idle, then sums the proportional set size (Pss from
/proc/<pid>/smaps_rollup) of its process tree: the program and WebKit's web and network
processes. Reports the median over the runs of the time to first page load and of the PSS, in
total and per kind of process. PSS splits a shared page among every process on the machine that
maps it, so it falls while other WebKit programs run; run as root, the script also reports the
tree's resident memory with each page counted once and split among the tree's processes that map
it, which does not.

    bench/window_footprint.py [--host build/bench/window_footprint_host] [--runs 5] [--idle 5]

With --channel MESSAGES IMAGES it measures the signed-in window instead: the test window host
(build/app/zuvo_automation_host) against the loopback peers, signed in with a channel of that many
messages, that many of them with a picture, open and drawn (run it inside
scripts/with-test-services, which gives the display and the keyring). The tree is then also sampled
every 250 ms from the window's start: the peaks in the first 10 s after sign-in and in the first
10 s after the channel was opened are reported beside the settled figure, taken once both are over
and the window has idled.
"""

import argparse
import array
import collections
import os
import pathlib
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
PAGE = os.sysconf("SC_PAGE_SIZE")
FRAME_MASK = (1 << 55) - 1


def start_display():
    """A private Xvfb; returns (process, display name)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def children_of():
    """Parent pid -> child pids, for every process."""
    tree = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        tree.setdefault(parent, []).append(int(entry.name))
    return tree


def process_tree(root):
    tree = children_of()
    found, pending = [], [root]
    while pending:
        pid = pending.pop()
        found.append(pid)
        pending.extend(tree.get(pid, []))
    return found


def pss_kib(pid):
    """Proportional set size of a process in KiB."""
    try:
        for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return 0


def resident_frames(pid):
    """The physical page frames a process has resident. Unlike Pss, a figure made of these does
    not move with what other programs on the machine map; reading them needs CAP_SYS_ADMIN, without
    it every frame reads as zero and the set is empty."""
    frames = set()
    try:
        with open(f"/proc/{pid}/smaps") as smaps, open(f"/proc/{pid}/pagemap", "rb") as pagemap:
            start = end = 0
            for line in smaps:
                field = line.split(maxsplit=2)
                if "-" in field[0] and not field[0].endswith(":"):
                    start, end = (int(edge, 16) for edge in field[0].split("-"))
                elif field[0] == "Rss:" and field[1] != "0":
                    pagemap.seek(start // PAGE * 8)
                    entries = array.array("Q", pagemap.read((end - start) // PAGE * 8))
                    frames.update(entry & FRAME_MASK for entry in entries if entry >> 63 and entry & FRAME_MASK)
    except OSError:
        pass
    return frames


def tree_footprint(pids, kind_of_pid):
    """(Pss by kind of process, the tree's resident memory by kind) in KiB. The second splits each
    page the tree has resident among the tree's processes that map it only, so its total counts
    every page once."""
    pss, frames_of = {}, {}
    for pid in pids:
        kind = kind_of_pid(pid)
        pss[kind] = pss.get(kind, 0) + pss_kib(pid)
        frames_of[pid] = (kind, resident_frames(pid))
    sharers = collections.Counter(frame for _, frames in frames_of.values() for frame in frames)
    resident = {}
    for kind, frames in frames_of.values():
        resident[kind] = resident.get(kind, 0) + sum(PAGE / 1024 / sharers[frame] for frame in frames)
    return pss, resident


def kind_of(pid):
    try:
        name = pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "gone"
    if "WebProcess" in name or name.startswith("WebKitWebProces"):
        return "web"
    if "Network" in name:
        return "network"
    # This script's own idle host, or the test window host of --channel.
    return "zuvo" if name.startswith(("window_footprin", "zuvo_automatio")) else name


def one_run(host, display, idle_seconds):
    with tempfile.TemporaryDirectory() as home:
        environment = {
            "PATH": "/usr/bin:/bin", "HOME": home, "DISPLAY": display, "NO_AT_BRIDGE": "1",
            "XDG_CONFIG_HOME": f"{home}/config", "XDG_DATA_HOME": f"{home}/data",
            "XDG_CACHE_HOME": f"{home}/cache", "XDG_RUNTIME_DIR": home,
        }
        program = subprocess.Popen([str(host), f"{home}/data/com.zuvo.app.desktop"], env=environment,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            ready, _, _ = select.select([program.stdout], [], [], 60)
            line = program.stdout.readline().decode() if ready else ""
            if not line.startswith("loaded "):
                raise RuntimeError("the window never loaded its page")
            loaded_ms = int(line.split()[1])
            time.sleep(idle_seconds)
            return (loaded_ms, *tree_footprint(process_tree(program.pid), kind_of))
        finally:
            os.killpg(program.pid, signal.SIGKILL)
            program.wait()


SAMPLE_SECONDS = 0.25
PEAK_SECONDS = 10.0


class TreeSampler(threading.Thread):
    """The tree's total Pss and resident memory (each page once) every 250 ms, as (seconds since
    the start, Pss KiB, resident KiB), until stopped. A sample that takes longer than the interval
    delays the next one rather than overlapping it."""

    def __init__(self, root_of):
        super().__init__(daemon=True)
        self.root_of = root_of
        self.samples = []
        self.started = time.monotonic()
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.is_set():
            due = time.monotonic() + SAMPLE_SECONDS
            root = self.root_of()
            if root is not None:
                pss, resident = tree_footprint(process_tree(root), kind_of)
                self.samples.append((time.monotonic() - self.started, sum(pss.values()), sum(resident.values())))
            self.stopping.wait(max(0.0, due - time.monotonic()))

    def since_start(self):
        return time.monotonic() - self.started

    def peak(self, start, column):
        """The largest sample of a column (1 Pss, 2 resident) in the PEAK_SECONDS from start on."""
        return max((sample[column] for sample in self.samples if start <= sample[0] <= start + PEAK_SECONDS), default=0)

    def stop(self):
        self.stopping.set()
        self.join()


def automation_host(driver_pid):
    """The window's own process under the driver, once it is there."""
    for pid in process_tree(driver_pid):
        try:
            if pathlib.Path(f"/proc/{pid}/comm").read_text().strip().startswith("zuvo_automatio"):
                return pid
        except OSError:
            pass
    return None


def channel_runs(build, messages, images, idle_seconds, runs):
    """The footprint of the signed-in window with a busy channel open, a fresh window each run:
    [(load ms, Pss by kind, resident by kind, peaks)], peaks being the largest Pss and resident
    totals in the first 10 s after sign-in and after opening the channel. The runs share one set
    of peers: the session's keyring keeps the account that the first run signed in with, and
    refuses any other on this device."""
    sys.path.insert(0, str(ROOT / "testing" / "webdriver"))
    from loopback_peers import DemoPeers
    from main_road_test import own_copy, sign_in
    from zuvo_webdriver import ZuvoWindow
    build = pathlib.Path(build)
    with tempfile.TemporaryDirectory() as folder, \
            DemoPeers(build / "testing" / "zuvo_demo_peers", pathlib.Path(folder) / "peers", timeout=120) as peers:
        busy = peers.channels["busy"] = peers.seed_busy(messages, images)
        results = []
        for run in range(runs):
            with ZuvoWindow(build / "app" / "zuvo_automation_host", pathlib.Path(folder) / f"window-{run}",
                            ["--peers", str(peers.folder)], own_copy(pathlib.Path(folder) / f"profile-{run}")) as window:
                sampler = TreeSampler(lambda: automation_host(window.driver.pid))
                sampler.start()
                try:
                    sign_in(window, peers)
                    signed_in = sampler.since_start()
                    # The sign-in's own burst is over before the channel's begins.
                    time.sleep(max(0.0, signed_in + PEAK_SECONDS - sampler.since_start()))
                    opened = sampler.since_start()
                    window.find(f'.sidebar [data-channel-id="{busy}"]').click()
                    window.wait_for(lambda w: w.script(
                        "return [...document.querySelectorAll('.message img')].some((image) => image.complete && image.naturalWidth);"),
                        "a picture of the busy channel drawn", timeout=120)
                    loaded_ms = (sampler.since_start() - opened) * 1000
                    time.sleep(max(idle_seconds, opened + PEAK_SECONDS - sampler.since_start()))
                finally:
                    sampler.stop()
                peaks = {when: (sampler.peak(at, 1), sampler.peak(at, 2))
                         for when, at in (("after sign-in", signed_in), ("after opening the channel", opened))}
                host = automation_host(window.driver.pid)
                results.append((loaded_ms, *tree_footprint(process_tree(host), kind_of), peaks))
        return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default=str(ROOT / "build" / "bench" / "window_footprint_host"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=5.0, help="seconds of idling before measuring")
    parser.add_argument("--channel", type=int, nargs=2, metavar=("MESSAGES", "IMAGES"))
    parser.add_argument("--build", default=str(ROOT / "build"))
    arguments = parser.parse_args()

    if arguments.channel:
        runs = channel_runs(arguments.build, *arguments.channel, arguments.idle, arguments.runs)
        print(f"signed in, a channel of {arguments.channel[0]} messages and {arguments.channel[1]} pictures open")
    else:
        xvfb, display = start_display()
        try:
            runs = [one_run(arguments.host, display, arguments.idle) for _ in range(arguments.runs)]
        finally:
            xvfb.terminate()
            xvfb.wait()
    print(f"runs: {len(runs)}, idle {arguments.idle:g} s before measuring")
    waited_for = "the channel's first picture drawn, from opening it" if arguments.channel else "first page load"
    print(f"time to {waited_for}: {statistics.median(run[0] for run in runs):.0f} ms (median)")
    for title, column in (("PSS of the process tree", 1),
                          ("resident memory of the process tree, each page once", 2)):
        figures = [run[column] for run in runs]
        total = statistics.median(sum(by_kind.values()) for by_kind in figures)
        if not total:
            continue
        print(f"{title}: {total / 1024:.1f} MiB (median)")
        for kind in sorted({kind for by_kind in figures for kind in by_kind}):
            print(f"  {kind}: {statistics.median(by_kind.get(kind, 0) for by_kind in figures) / 1024:.1f} MiB")
        if arguments.channel:
            for when in runs[0][3]:
                peak = statistics.median(run[3][when][column - 1] for run in runs)
                print(f"  peak in the first {PEAK_SECONDS:g} s {when}, sampled every {SAMPLE_SECONDS * 1000:g} ms: "
                      f"{peak / 1024:.1f} MiB (median), {peak / total:.2f} times the settled figure")
    return 0


if __name__ == "__main__":
    sys.exit(main())
