#!/usr/bin/env python3
"""Peak memory of a headless start.

Runs `zuvo --ipc-stdio` with a fresh home, hands it one `legacy_communities` call, closes its
input and lets it exit; /usr/bin/time -v reports the process's peak resident set size. Reports
the median over the runs of the peak (MiB) and of the wall time, and checks every answer.

    bench/headless_start_footprint.py [--program build/app/zuvo] [--runs 10]
"""

import argparse
import json
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
CALL = '{"cmd":"legacy_communities","callback":1}\n'


def one_start(program):
    """(peak MiB, wall seconds) of one start that answers the call."""
    with tempfile.TemporaryDirectory(prefix="zuvo-headless-") as home:
        environment = {key: value for key, value in os.environ.items() if not key.startswith("ZUVO_")}
        environment.pop("DISPLAY", None)
        environment.update(HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
                           XDG_CACHE_HOME=f"{home}/cache", XDG_STATE_HOME=f"{home}/state")
        started = time.monotonic()
        run = subprocess.run(["/usr/bin/time", "-v", str(program), "--ipc-stdio"], input=CALL, text=True,
                             capture_output=True, env=environment, cwd=home, timeout=60)
        wall = time.monotonic() - started
    answers = [json.loads(line) for line in run.stdout.splitlines() if line.strip()]
    if run.returncode != 0 or {"callback": 1, "ok": []} not in answers:
        sys.exit(f"unexpected run (status {run.returncode}): {run.stdout!r} {run.stderr[-2000:]!r}")
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr)
    return int(peak.group(1)) / 1024, wall


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=ROOT / "build" / "app" / "zuvo")
    parser.add_argument("--runs", type=int, default=10)
    arguments = parser.parse_args()
    program = pathlib.Path(arguments.program).resolve()
    starts = [one_start(program) for _ in range(arguments.runs)]
    peaks = sorted(peak for peak, _ in starts)
    print(f"peak RSS median {statistics.median(peaks):.1f} MiB (min {peaks[0]:.1f}, max {peaks[-1]:.1f}); "
          f"wall median {statistics.median(wall for _, wall in starts) * 1000:.0f} ms over {arguments.runs} runs")


if __name__ == "__main__":
    main()
