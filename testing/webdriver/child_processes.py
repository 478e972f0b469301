"""Ending the child processes of an end-to-end test."""

import os
import signal
import subprocess


def end_process(process, grace=10):
    """Asks the process to end, and kills it when it has not within `grace` seconds."""
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def end_process_group(process, grace=10):
    """Ends the process and everything it started in its own process group, the same way."""
    for signal_number in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, signal_number)
        except ProcessLookupError:
            break
        try:
            process.wait(grace)
            break
        except subprocess.TimeoutExpired:
            continue
    process.wait()
