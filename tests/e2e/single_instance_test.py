"""A second start of the launcher on a data folder in use, as a second double click on its icon makes it, under
openbox: the running launcher's window comes back un-minimised, with the focus and the page as it was, and the
second start ends with status 0 without having touched anything or shown a window of its own."""

import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest
from selenium.webdriver.common.by import By

from conftest import LAUNCHER, Launcher, data_environment, wait_until, xdotool
from window_manager_test import managed_display, root_property  # noqa: F401 (a fixture)


def start_again(display, data_root, **more):
    environment = dict(os.environ, DISPLAY=display, **data_environment(data_root), **more)
    return subprocess.run([LAUNCHER], env=environment, capture_output=True, text=True, timeout=60)


# Another user who may read the player's folders: it locks the folders given, opened read-only as anyone may, and
# takes the name in the abstract namespace that a launcher could meet a second start under, answering nothing.
STRANGER = """
import fcntl, os, signal, socket, sys
for folder in sys.argv[1:]:
    fcntl.flock(os.open(folder, os.O_RDONLY), fcntl.LOCK_EX | fcntl.LOCK_NB)
    info = os.stat(folder)
    name = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    name.bind("\\0kestrun-launcher-%x-%x" % (info.st_dev, info.st_ino))
    name.listen()
print("held", flush=True)
signal.pause()
"""


def holding(command):
    """A program that has said it holds what it was to hold, left running."""
    held = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    assert held.stdout.readline() == "held\n", "it could not hold them"
    return held


def end(process):
    process.kill()
    process.wait()


@pytest.fixture
def open_data_root():
    """A data folder in a home that everybody may read, as many homes are."""
    home = tempfile.mkdtemp()
    os.chmod(home, 0o755)
    root = pathlib.Path(home) / "data"
    root.mkdir(mode=0o755)
    yield root
    shutil.rmtree(home)


def tree(folder):
    """Every entry under the folder with what a change would alter."""
    entries = {}
    for place, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(place, name)
            info = os.lstat(path)
            entries[path] = (info.st_mode, info.st_size, info.st_mtime_ns)
    return entries


def active_window(display):
    """The window that has the focus, as openbox announces it."""
    return root_property(display, "_NET_ACTIVE_WINDOW").rsplit("#", 1)[-1].strip()


def window_state(display, window):
    return subprocess.run(
        ["xprop", "-display", display, "-id", window, "WM_STATE"], capture_output=True, text=True, check=True, timeout=10
    ).stdout


def minimise(display, window):
    xdotool(display, "windowminimize", window)
    assert wait_until(lambda: "Iconic" in window_state(display, window), 10), "the window did not minimise"


def cover_with_another_window(display, window):
    """Another program's window, which takes the focus as it opens."""
    other = subprocess.Popen(["xmessage", "-center", "another program"], env=dict(os.environ, DISPLAY=display))
    # xmessage gives no process id on its window, but a class of its own.
    found = wait_until(lambda: xdotool(display, "search", "--onlyvisible", "--class", "^Xmessage$").split(), 10)
    assert found, "the other window did not open"
    assert wait_until(lambda: int(active_window(display), 16) == int(found[0]), 10), "the other window has no focus"
    # In use just now, as the player's other program would be.
    xdotool(display, "mousemove", "--window", found[0], "5", "5", "click", "1")
    return other


@pytest.fixture
def first(managed_display, data_root, tmp_path):  # noqa: F811
    running = Launcher(managed_display, data_root, tmp_path / "webdriver.log")
    running.wait_for_snapshot()
    yield running
    running.quit()


@pytest.mark.parametrize("away", ["minimised", "behind another window"])
def test_a_second_start_shows_the_first_window_as_it_was_and_ends(first, data_root, away):
    display = first.display
    driver = first.driver
    # A screen other than the first, and a mark that only a new page or a new window would lose.
    driver.execute_script("location.hash = '#/settings/folders'; window.keptMark = 'kept';")
    assert wait_until(lambda: driver.find_elements(By.XPATH, "//button[normalize-space()='Open logs']"), 10)
    window = first.window()
    other = None
    if away == "minimised":
        minimise(display, window)
    else:
        other = cover_with_another_window(display, window)
    try:
        # The data folder, and the home's default folder, which a start on a named data folder never makes.
        untouched = [data_root, data_root.parent / ".local"]
        before = [tree(folder) for folder in untouched]

        second = start_again(display, data_root)
        assert second.returncode == 0, second.stderr
        assert second.stderr == ""
        assert wait_until(lambda: int(active_window(display), 16) == int(window), 10), "the first window has no focus"
        assert "Normal" in window_state(display, window)
        assert [tree(folder) for folder in untouched] == before
        assert xdotool(display, "search", "--onlyvisible", "--name", "^Kestrun Launcher$").split() == [window]
        assert driver.execute_script("return [location.hash, window.keptMark];") == ["#/settings/folders", "kept"]
    finally:
        if other:
            other.kill()
            other.wait()


def test_a_strangers_locks_and_names_neither_stop_the_launcher_nor_its_hand_over(
    managed_display, open_data_root, tmp_path  # noqa: F811
):
    stranger = holding(
        ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3", "-c", STRANGER]
        + [str(open_data_root), str(open_data_root.parent)]
    )
    try:
        first = Launcher(managed_display, open_data_root, tmp_path / "webdriver.log")
        try:
            first.wait_for_snapshot()
            window = first.window()
            minimise(managed_display, window)
            second = start_again(managed_display, open_data_root)
            assert second.returncode == 0, second.stderr
            assert second.stderr == ""
            assert wait_until(lambda: "Normal" in window_state(managed_display, window), 10)
        finally:
            first.quit()
    finally:
        end(stranger)


# The player's own program in the launcher's place: it holds the data folder's lock and listens where the launcher
# would, but never answers; with its queue full, it cannot even take the request.
SILENT_PEER = """
import fcntl, os, signal, socket, sys
root, runtime, queue_full = sys.argv[1], sys.argv[2], sys.argv[3] == "yes"
private = os.path.join(runtime, "kestrun-launcher")
os.mkdir(private, 0o700)
info = os.stat(root)
name = os.path.join(private, "%x-%x" % (info.st_dev, info.st_ino))
lock = os.open(name + ".lock", os.O_RDWR | os.O_CREAT, 0o600)
fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
path = name + ".socket"
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(path)
listener.listen(0)
fillers = []
if queue_full:
    fillers.append(socket.socket(socket.AF_UNIX, socket.SOCK_STREAM))
    fillers[-1].connect(path)
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    probe.setblocking(False)
    try:
        probe.connect(path)
        sys.exit("the queue is not full")
    except BlockingIOError:
        pass
print("held", flush=True)
signal.pause()
"""


@pytest.mark.parametrize("queue", ["taking requests", "full"])
def test_a_second_start_that_meets_a_launcher_which_never_answers_ends(data_root, tmp_path, queue):
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    peer = holding(
        ["python3", "-c", SILENT_PEER, str(data_root), str(runtime), "yes" if queue == "full" else "no"]
    )
    try:
        # No display: a start that went on past the hand-over would end at once, saying so.
        environment = dict(os.environ, XDG_RUNTIME_DIR=str(runtime), **data_environment(data_root))
        environment.pop("DISPLAY", None)
        second = subprocess.run([LAUNCHER], env=environment, capture_output=True, text=True, timeout=60)
        assert second.returncode == 101
        assert second.stderr == (
            f"error while running the Kestrun launcher: the data folder {data_root} is in use by another launcher, "
            "which does not answer\n"
        )
    finally:
        end(peer)
