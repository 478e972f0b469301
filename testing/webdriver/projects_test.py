"""End to end in the real window: the demo community's project, whose repository the community
relay serves to git (testing/git_server's git http-backend). A message's reference opens the
project page; its head, last commits, files and read-me come from the repository (the read-me
drawn as Markdown without its script or its remote picture); a file is shown in colour; one
commit's diff is shown; a task is added and commented on through the relay. A screenshot of each
screen is kept in the output folder.
Usage: projects_test.py ZUVO_AUTOMATION_HOST ZUVO_DEMO_PEERS OUTPUT_FOLDER"""

import pathlib
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback_peers import DemoPeers  # noqa: E402
from main_road_test import ENTER, channel_button, check, own_copy, sign_in  # noqa: E402
from zuvo_webdriver import ZuvoWindow  # noqa: E402


def text_of(window, css):
    return window.script("return document.querySelector(arguments[0])?.textContent ?? null;", css)


def repository_git(peers, *arguments):
    project = peers.project
    bare = peers.folder / "projects" / "git" / project["owner"] / f"{project['dtag']}.git"
    return subprocess.run(["git", "-C", str(bare), *arguments], check=True, capture_output=True, text=True).stdout


def main(zuvo, demo_peers, output):
    output = pathlib.Path(output)
    shutil.rmtree(output, ignore_errors=True)
    with DemoPeers(demo_peers, output / "peers") as peers, \
            ZuvoWindow(zuvo, output / "window", arguments=["--peers", str(peers.folder)],
                       environment=own_copy(output / "profile")) as window:
        project = peers.project = peers.settings["project"]
        sign_in(window, peers)
        channel_button(window, peers.channels["general"]).click()
        reference = f'.message__project[data-coordinate="30617:{project["owner"]}:{project["dtag"]}"]'
        window.wait_for(lambda w: w.script("return !!document.querySelector(arguments[0]);", reference),
                        "the message's reference to the project")
        window.screenshot("1-reference-in-a-message")
        window.find(reference).click()

        window.wait_for(lambda w: text_of(w, ".readme h1") == "Tools", "the read-me drawn as Markdown")
        check(window.find(".project__head-hash").attribute("title") == project["head"],
              "the page does not show the repository's head")
        commits = window.script("return [...document.querySelectorAll('.project-commit')].map((c) => c.dataset.commit);")
        check(commits == repository_git(peers, "log", "--format=%H").split(), f"the page lists the commits {commits}")
        files = window.script("return [...document.querySelectorAll('.project-tree__file')].map((f) => f.dataset.path);")
        check(sorted(files) == sorted(repository_git(peers, "ls-tree", "-r", "--name-only", "HEAD").split()),
              f"the page lists the files {files}")
        readme = window.script("return document.querySelector('.readme').innerHTML;")
        check("<script" not in readme and "<img" not in readme, f"the read-me carries markup of its own: {readme}")
        check(text_of(window, ".readme__picture") == "a remote picture", "the remote picture is not replaced by its text")
        check(window.title() == "Zuvo", "the read-me's script ran")
        check(window.find(".sidebar [data-project=\"tools\"]").attribute("aria-current") == "page",
              "the sidebar does not show the project as open")
        window.screenshot("2-project-overview")

        window.find('.project-tree__folder[data-folder="src"]').click()
        window.find('.project-tree__file[data-path="src/main.cpp"]').click()
        window.wait_for(lambda w: text_of(w, ".project-file__path") == "src/main.cpp", "the file shown")
        window.wait_for(lambda w: w.script("return !!document.querySelector('.project-code .hljs-keyword');"),
                        "the file in colour")
        shown = text_of(window, ".project-code code")
        check(shown == repository_git(peers, "show", "HEAD:src/main.cpp"), f"the file reads {shown!r}")
        window.screenshot("3-file")

        window.find(".project__back").click()
        second = commits[1]
        window.find(f'.project-commit[data-commit="{second}"]').click()
        window.wait_for(lambda w: w.script("return !!document.querySelector('.project-diff');"), "the commit's diff")
        added = window.script("return [...document.querySelectorAll('.diff-line--added')].map((l) => l.textContent.trim());")
        removed = window.script(
            "return [...document.querySelectorAll('.diff-line--removed')].map((l) => l.textContent.trim());")
        check(added == ["+version 2"] and removed == ["-version 1"], f"the diff adds {added} and removes {removed}")
        check(second in text_of(window, ".project-diff"), "the diff is of another commit")
        window.screenshot("4-commit-diff")

        window.find(".project__back").click()
        window.find("#task-subject").type("Write the guide")
        window.find("#task-body").type("Describe each helper.")
        window.find(".project-tasks__new button").click()
        window.wait_for(lambda w: text_of(w, ".project-task__subject") == "Write the guide", "the task from the relay")
        window.find(".project-task summary").click()
        window.find(".project-task__reply input").type("I will take it." + ENTER)
        window.wait_for(lambda w: "I will take it." in (text_of(w, ".project-task__comments") or ""),
                        "the comment from the relay")
        window.find(".project-task__statuses button:nth-child(2)").click()
        window.wait_for(lambda w: text_of(w, ".project-task__status") == "Done", "the task marked done")
        window.screenshot("5-tasks")
    print(f"screenshots: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
