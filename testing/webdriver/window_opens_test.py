"""End to end in the real window: it opens, its page loads, a screenshot is kept, and the page's
visible text is read and must name Zuvo and its version. Closed through the driver, the window
ends Zuvo by itself, promptly and with success.
Usage: window_opens_test.py ZUVO_AUTOMATION_HOST OUTPUT_FOLDER VERSION"""

import pathlib
import shlex
import shutil
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from zuvo_webdriver import ZuvoWindow, private_environment  # noqa: E402


def exit_recording_program(zuvo, folder):
    """A program for the driver to start in Zuvo's place: it runs Zuvo and writes down its exit
    status, which only Zuvo's parent could otherwise see."""
    folder.mkdir(parents=True, exist_ok=True)
    program, status = folder / "zuvo-exit-recorder", folder / "exit-status"
    program.write_text(f'#!/bin/sh\n{shlex.quote(str(pathlib.Path(zuvo).resolve()))} "$@"\n'
                       f'echo $? > {shlex.quote(str(status))}.part && mv {shlex.quote(str(status))}.part {shlex.quote(str(status))}\n')
    program.chmod(0o755)
    return program, status


def wait_for_exit_status(status, timeout=10):
    deadline = time.monotonic() + timeout
    while not status.exists() and time.monotonic() < deadline:
        time.sleep(0.05)
    return status.read_text().strip() if status.exists() else None


def main(zuvo, output, version):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    program, status = exit_recording_program(zuvo, output / "recorder")
    with ZuvoWindow(program, output, environment=private_environment(output / "profile")) as window:
        # The page names the version once the shell has told it.
        text = window.wait_for(lambda w: version in w.visible_text() and w.visible_text(), "the page's version")
        screenshot = window.screenshot("window-opens")
        print(f"screenshot: {screenshot}")
        print(f"visible text: {text!r}")
        for expected in ("Zuvo", version):
            if expected not in text:
                print(f"FAIL: {expected!r} is not shown")
                return 1
        if screenshot.stat().st_size == 0:
            print("FAIL: the screenshot is empty")
            return 1
        # The driver closes its window as a person would: Zuvo quits by its ordinary road.
        closed_at = time.monotonic()
        window.command("DELETE", "/window")
        exit_status = wait_for_exit_status(status)
        if exit_status != "0":
            print(f"FAIL: Zuvo did not end by itself with success after its window closed: {exit_status!r}")
            return 1
        print(f"Zuvo ended {time.monotonic() - closed_at:.1f} s after its window was closed")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
