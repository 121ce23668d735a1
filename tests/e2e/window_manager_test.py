"""The real window under a window manager (openbox, on an Xvfb of its own), by real X mouse input: the
page's title bar moves and maximises the window as a system title bar would, also while a dialog is open,
and notices leave no trace."""

import os
import subprocess
import time

import pytest
from selenium.webdriver.common.by import By

from conftest import Launcher, choose_mock_build, wait_until, xdotool
from local_servers import start_display

SCREEN = {"x": 0, "y": 0, "width": 1280, "height": 800}


@pytest.fixture(scope="module")
def managed_display(tmp_path_factory):
    """An X server whose windows openbox manages; openbox reads no settings of the user's."""
    server, name = start_display()
    home = tmp_path_factory.mktemp("openbox")
    environment = dict(os.environ, DISPLAY=name, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"))
    manager = subprocess.Popen(
        ["openbox", "--sm-disable"], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
    )
    try:
        assert wait_until(lambda: "window id #" in root_property(name, "_NET_SUPPORTING_WM_CHECK"), 10), "openbox did not start"
        yield name
    finally:
        manager.terminate()
        manager.wait()
        server.terminate()
        server.wait()


# A double click as the desktop counts it: two presses within this many milliseconds, and within a few pixels.
DOUBLE_CLICK_TIME = 1500


def desktop_settings(data_root):
    """GTK's settings in the launcher's own home: a double-click time that a busy machine cannot outlast."""
    settings = data_root.parent / "config" / "gtk-3.0" / "settings.ini"
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_text(f"[Settings]\ngtk-double-click-time={DOUBLE_CLICK_TIME}\n")


@pytest.fixture
def managed(managed_display, data_root, tmp_path):
    desktop_settings(data_root)
    running = Launcher(managed_display, data_root, tmp_path / "webdriver.log")
    running.wait_for_snapshot()
    yield Desktop(running)
    running.quit()


@pytest.fixture
def managed_with_game(managed_display, data_root, tmp_path):
    """As `managed`, with the mock build's game data installed."""
    desktop_settings(data_root)
    choose_mock_build(data_root)
    running = Launcher(managed_display, data_root, tmp_path / "webdriver.log")
    running.wait_for_snapshot()
    running.start_install(tmp_path)
    assert wait_until(lambda: running.driver.find_elements(By.XPATH, "//button[normalize-space()='Play']"), 30), "no Play"
    yield Desktop(running)
    running.quit()


class Desktop:
    """The launcher's window as a person's mouse reaches it: real X input through xdotool."""

    def __init__(self, launcher):
        self.launcher = launcher
        self.display = launcher.display
        self.window = launcher.window()

    def xdotool(self, *args):
        return xdotool(self.display, *args)

    def rect(self):
        return self.launcher.driver.get_window_rect()

    def point_at(self, selector, dx=0):
        self.launcher.point_at(selector, dx)
        time.sleep(0.2)

    def double_click(self, selector, dx=0):
        self.point_at(selector, dx)
        self.xdotool("click", "--repeat", "2", "--delay", "80", "1")

    def click(self, selector, dx=0):
        self.point_at(selector, dx)
        self.xdotool("click", "1")

    def press_and_move(self, selector, dx, dy, steps=10):
        self.point_at(selector)
        self.xdotool("mousedown", "1")
        for _ in range(steps):
            time.sleep(0.03)
            self.xdotool("mousemove_relative", "--", str(dx // steps), str(dy // steps))
        time.sleep(0.2)
        self.xdotool("mouseup", "1")

    def wait_for_rect(self, expected, why):
        assert wait_until(lambda: self.rect() == expected, 10), f"{why}: the window stands at {self.rect()}, not {expected}"

    def state(self):
        result = subprocess.run(
            ["xprop", "-display", self.display, "-id", self.window, "WM_STATE", "_NET_WM_STATE"],
            capture_output=True, text=True, check=True, timeout=10,
        )
        return result.stdout


def root_property(display, name):
    result = subprocess.run(
        ["xprop", "-display", display, "-root", name], capture_output=True, text=True, timeout=10, check=False
    )
    return result.stdout


@pytest.mark.parametrize("part", [".titlebar-spacer", ".titlebar-version", ".titlebar-brand"])
def test_a_double_click_on_the_title_bar_maximises_and_a_second_one_restores(managed, part):
    framed = managed.rect()
    managed.double_click(part)
    managed.wait_for_rect(SCREEN, "after a double click")
    assert "_NET_WM_STATE_MAXIMIZED_HORZ" in managed.state()
    # Far enough from the first that the desktop counts a new double click, not a triple click.
    managed.double_click(part, dx=20)
    managed.wait_for_rect(framed, "after a second double click")
    assert "_NET_WM_STATE_MAXIMIZED_HORZ" not in managed.state()


# Counts the page's clicks on the title bar's spacer.
COUNT_CLICKS = """
if (window.spacerClicks === undefined) {
    window.spacerClicks = 0;
    document.querySelector('.titlebar-spacer').addEventListener('click', () => spacerClicks++);
}
return spacerClicks;
"""


def test_pressing_and_moving_on_the_title_bar_drags_the_window(managed):
    managed.launcher.driver.set_window_rect(x=100, y=80, width=1000, height=640)
    managed.wait_for_rect({"x": 100, "y": 80, "width": 1000, "height": 640}, "after placing it")
    managed.press_and_move(".titlebar-spacer", 80, 40)
    managed.wait_for_rect({"x": 180, "y": 120, "width": 1000, "height": 640}, "after the drag")
    # A press released where it was is a click: the page sees it, which it would not if the window manager had
    # taken the pointer for a move, and the pointer moved on after it leaves the window where it stands.
    clicks = managed.launcher.driver.execute_script(COUNT_CLICKS)
    # Beside the drag's press, so that the two are not one double click.
    managed.click(".titlebar-spacer", dx=40)
    assert wait_until(lambda: managed.launcher.driver.execute_script(COUNT_CLICKS) > clicks, 10), "the page saw no click"
    managed.xdotool("mousemove_relative", "--", "60", "30")
    assert not wait_until(lambda: managed.rect() != {"x": 180, "y": 120, "width": 1000, "height": 640}, 1), managed.rect()
    managed.press_and_move(".titlebar-spacer", -80, -40)
    managed.wait_for_rect({"x": 100, "y": 80, "width": 1000, "height": 640}, "after a second drag")


def test_the_title_bar_works_while_a_dialog_is_open(managed_with_game):
    managed = managed_with_game
    driver = managed.launcher.driver
    managed.click("[aria-label='More options']")
    assert wait_until(lambda: driver.find_elements(By.XPATH, "//button[normalize-space()='Uninstall data']"), 10)
    driver.find_element(By.XPATH, "//button[normalize-space()='Uninstall data']").click()
    dialog = "//*[@role='dialog'][.//h2[normalize-space()='Uninstall game data?']]"
    assert wait_until(lambda: driver.find_elements(By.XPATH, dialog), 10), "no dialog"
    managed.launcher.wait_for_rest()
    managed.launcher.screenshot("window-dialog-title-bar")
    driver.set_window_rect(x=100, y=80, width=1000, height=640)
    managed.wait_for_rect({"x": 100, "y": 80, "width": 1000, "height": 640}, "after placing it")
    managed.press_and_move(".titlebar-spacer", 80, 40)
    moved = {"x": 180, "y": 120, "width": 1000, "height": 640}
    managed.wait_for_rect(moved, "after a drag while the dialog is open")
    managed.click("button[aria-label='Maximize']")
    managed.wait_for_rect(SCREEN, "after Maximize while the dialog is open")
    managed.click("button[aria-label='Maximize']")
    managed.wait_for_rect(moved, "after Maximize again")
    assert driver.find_elements(By.XPATH, dialog), "the title bar closed the dialog"
    managed.click("button[aria-label='Minimize']")
    assert wait_until(lambda: "Iconic" in managed.state(), 10), "Minimize left the window on the screen"


def test_the_title_bar_buttons_answer_real_clicks(managed):
    framed = managed.rect()
    managed.click("button[aria-label='Maximize']")
    managed.wait_for_rect(SCREEN, "after Maximize")
    managed.click("button[aria-label='Maximize']")
    managed.wait_for_rect(framed, "after Maximize again")
    managed.click("button[aria-label='Minimize']")
    assert wait_until(lambda: "Iconic" in managed.state(), 10), "Minimize left the window on the screen"


def test_a_notice_that_has_gone_leaves_no_trace(managed, data_root):
    # Opening the logs folder is refused while a file stands in its place; the refusal shows as a notice.
    (data_root / "logs").rmdir()
    (data_root / "logs").write_text("not a folder")
    driver = managed.launcher.driver
    driver.execute_script("location.hash = '#/settings/folders';")
    button = driver.find_element(By.XPATH, "//button[normalize-space()='Open logs']")
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'});", button)
    managed.launcher.wait_for_rest()
    before = managed.launcher.screenshot("notice-before")
    button.click()
    assert wait_until(lambda: driver.find_elements(By.CSS_SELECTOR, ".toast-warn"), 10), "no notice showed"
    notice = driver.find_element(By.CSS_SELECTOR, ".toast-warn")
    # Its text as written: WebDriver's visible text is empty while the notice fades in from nothing.
    assert notice.get_attribute("textContent").strip() == "Not a directory"
    managed.launcher.wait_for_rest()
    box = driver.execute_script(
        "const box = arguments[0].getBoundingClientRect(); return [box.left, box.top, box.right, box.bottom];", notice
    )
    managed.launcher.screenshot("notice-shown")
    assert wait_until(lambda: not driver.find_elements(By.CSS_SELECTOR, ".toast"), 8), "the notice stayed"
    managed.launcher.wait_for_rest()
    after = managed.launcher.screenshot("notice-gone")
    # The notice, its shadow and the path it slid in along, on the screen.
    origin = managed.rect()
    area = (
        max(0, origin["x"] + int(box[0]) - 40),
        max(0, origin["y"] + int(box[1]) - 40),
        min(origin["x"] + origin["width"], origin["x"] + int(box[2]) + 40),
        min(origin["y"] + origin["height"], origin["y"] + int(box[3]) + 60),
    )
    changed = changed_pixels(before, after, area)
    assert not changed, f"{len(changed)} pixels of {area} still differ, first {changed[:5]}"


def changed_pixels(before, after, area):
    """The screen positions in `area` (left, top, right, bottom) whose colour differs between the pictures."""
    left, top, right, bottom = area
    width = right - left
    crop = f"{width}x{bottom - top}+{left}+{top}"

    def pixels(path):
        return subprocess.run(
            ["convert", str(path), "-crop", crop, "+repage", "-depth", "8", "rgb:-"],
            capture_output=True, check=True, timeout=30,
        ).stdout

    first, second = pixels(before), pixels(after)
    return [
        (left + (i // 3) % width, top + (i // 3) // width)
        for i in range(0, len(first), 3)
        if first[i : i + 3] != second[i : i + 3]
    ]
