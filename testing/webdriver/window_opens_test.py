"""End to end in the real window: it opens, its page loads, a screenshot is kept, and the page's
visible text is read and must name Zuvo and its version.
Usage: window_opens_test.py ZUVO_AUTOMATION_HOST OUTPUT_FOLDER VERSION"""

import pathlib
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from zuvo_webdriver import ZuvoWindow, private_environment  # noqa: E402


def main(zuvo, output, version):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    with ZuvoWindow(zuvo, output, environment=private_environment(output / "profile")) as window:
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
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
