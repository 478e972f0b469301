"""Ending the child processes of an end-to-end test."""

import subprocess


def end_process(process, grace=10):
    """Asks the process to end, and kills it when it has not within `grace` seconds."""
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
