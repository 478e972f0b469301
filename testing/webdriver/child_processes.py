"""Ending the child processes of an end-to-end test."""

import os
import pathlib
import signal
import subprocess
import time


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


def zuvo_processes_under(pid):
    """The Zuvo processes among those the process started, and theirs, each as its id and its start
    time (an id can be given again to another process once this one has ended)."""
    found, waiting = [], [pid]
    while waiting:
        for task in pathlib.Path(f"/proc/{waiting.pop()}/task").glob("*"):
            try:
                children = [int(child) for child in (task / "children").read_text().split()]
            except OSError:
                continue
            waiting += children
            found += [(child, _stat_of(child)[19]) for child in children if _command_of(child).startswith("zuvo")]
    return [process for process in found if process[1] is not None]


def _command_of(pid):
    try:
        return pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


def _stat_of(pid):
    """The fields of /proc/PID/stat after the command: the state first, the start time 20th."""
    try:
        return pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except OSError:
        return [None] * 20


def _running(process):
    """True while the process is there and not yet ended (an ended one waits for its parent)."""
    fields = _stat_of(process[0])
    return fields[0] not in (None, "Z") and fields[19] == process[1]


def end_window_processes(processes, grace=5):
    """Waits for the processes to end by themselves, then asks them to end, and kills those that
    still have not, each step after `grace` seconds. True when they ended by themselves."""
    for signal_number in (None, signal.SIGTERM, signal.SIGKILL):
        for process in processes:
            if signal_number is not None and _running(process):
                try:
                    os.kill(process[0], signal_number)
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + grace
        while any(_running(process) for process in processes) and time.monotonic() < deadline:
            time.sleep(0.05)
        if not any(_running(process) for process in processes):
            return signal_number is None
    return False
