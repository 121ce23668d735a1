"""A second start of the launcher on a data folder in use, as a second double click on its icon makes it, under
openbox: the running launcher's window comes back un-minimised, with the focus and the page as it was, and the
second start ends with status 0 without having touched anything or shown a window of its own."""

import os
import subprocess

import pytest
from selenium.webdriver.common.by import By

from conftest import LAUNCHER, Launcher, data_environment, wait_until, xdotool
from window_manager_test import managed_display, root_property  # noqa: F401 (a fixture)


def start_again(display, data_root):
    environment = dict(os.environ, DISPLAY=display, **data_environment(data_root))
    return subprocess.run([LAUNCHER], env=environment, capture_output=True, text=True, timeout=60)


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
        # The data folder, and the default folder's parent, which the first launcher holds as that does not exist.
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
