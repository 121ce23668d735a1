"""The keyboard in the real window, by real X key presses: the focus stays inside a modal dialog both ways,
goes on to the new panel when a menu action replaces the one it was in, and its ring shows on the orange
Play button; and an install's progress gives way to its outcome without the state from before it."""

import subprocess
import time

import pytest

from conftest import Launcher, choose_mock_build
from player_flow_test import Page

BOLT = (0xFF, 0xD2, 0x3F)

FOCUSED = """
const focused = document.activeElement;
if (!focused || focused === document.body) return {name: null, inDialog: false};
return {
    name: focused.getAttribute('aria-label') || focused.textContent.trim(),
    inDialog: focused.closest('[role=dialog]') !== null,
};
"""


@pytest.fixture
def page(display, data_root, tmp_path, monkeypatch):
    """The launcher with the mock build chosen for Nimbus Raiders and no game data yet."""
    choose_mock_build(data_root)
    # Slow enough to watch a job's panel, quick enough for several jobs per test.
    monkeypatch.setenv("MOCK_EXTRACTOR_STEP_SECONDS", "0.2")
    running = Launcher(display, data_root, tmp_path / "webdriver.log")
    running.wait_for_snapshot()
    yield Page(running, display)
    running.quit()


def start_install(page, tmp_path):
    image = tmp_path / "Nimbus Raiders (USA).iso"
    image.write_bytes(b"\0" * 2048 * 16)
    page.text("Install via ISO")
    assert "ok" in page.launcher.invoke("start_extract", {"game": "nr1", "iso": str(image)})


def install(page, tmp_path):
    start_install(page, tmp_path)
    page.button("Play")


def launcher_window(page):
    found = page.xdotool("search", "--onlyvisible", "--name", "^Kestrun Launcher$").split()
    assert found, "no launcher window"
    return found[0]


# Counts the keys the page has been handed (Shift alone is none), so that a test goes on only once the page has
# handled its key press.
COUNT_KEYS = """
if (window.keysHandled === undefined) {
    window.keysHandled = 0;
    window.addEventListener('keydown', (event) => event.key !== 'Shift' && keysHandled++, true);
}
return keysHandled;
"""


def press(page, *keys):
    """Real key presses from the X server into the launcher's window, one at a time."""
    page.xdotool("windowfocus", "--sync", launcher_window(page))
    for key in keys:
        before = page.driver.execute_script(COUNT_KEYS)
        page.xdotool("key", key)
        deadline = time.monotonic() + 10
        while page.driver.execute_script(COUNT_KEYS) == before:
            assert time.monotonic() < deadline, f"the page never saw the key {key}"
            time.sleep(0.02)


def focused(page):
    return page.driver.execute_script(FOCUSED)


def wait_for_focus(page, name, timeout=15):
    deadline = time.monotonic() + timeout
    while focused(page)["name"] != name:
        assert time.monotonic() < deadline, f"the focus is on {focused(page)['name']!r}, not on {name!r}"
        time.sleep(0.02)


def choose_from_more_options(page, item):
    """The ready row's menu, opened and walked by keys from its button."""
    page.driver.execute_script("document.querySelector('[aria-label=\"More options\"]').focus()")
    press(page, "Return")
    wait_for_focus(page, "Open data folder")
    for _ in range(5):
        if focused(page)["name"] == item:
            break
        press(page, "Down")
    assert focused(page)["name"] == item
    press(page, "Return")


def test_shift_tab_and_tab_never_leave_the_confirmation(page, tmp_path):
    install(page, tmp_path)
    choose_from_more_options(page, "Re-extract from ISO")
    page.text("Re-extract from your disc image?")
    assert focused(page) == {"name": "Choose ISO…", "inDialog": True}
    page.driver.execute_script(
        "window.keysSeen = [];"
        "document.addEventListener('keydown', (event) => event.code === 'Tab' && keysSeen.push(event.shiftKey), true);"
    )
    names = []
    for key in ["shift+Tab"] * 5 + ["Tab"] * 3:
        press(page, key)
        now = focused(page)
        assert now["inDialog"], f"{key} took the focus out of the dialog, to {now['name']!r}"
        names.append(now["name"])
    assert page.driver.execute_script("return keysSeen") == [True] * 5 + [False] * 3
    assert set(names) == {"Cancel", "Choose ISO…"}
    page.text("Re-extract from your disc image?")


# Every state the game screen shows, from the install's progress until "Ready": its chip and its buttons.
RECORD_STATES = """
window.shownStates = [];
const note = () => {
    const chip = document.querySelector('.status-chip');
    const buttons = [...document.querySelectorAll('.game-side button')].map((button) => button.textContent.trim());
    const state = (chip ? chip.textContent : '') + ' | ' + buttons.join(', ');
    if (shownStates[shownStates.length - 1] !== state) shownStates.push(state);
};
note();
new MutationObserver(note).observe(document.body, {subtree: true, childList: true, characterData: true});
"""


def test_a_first_install_goes_from_its_progress_straight_to_ready(page, tmp_path):
    start_install(page, tmp_path)
    page.wait("//section[@aria-label='Installing']")
    page.driver.execute_script(RECORD_STATES)
    page.button("Play")
    page.text("Ready")
    states = page.driver.execute_script("return shownStates")
    assert states[0].startswith("Installing |"), states
    assert states[-1].startswith("Ready |"), states
    assert not [state for state in states if "Not installed" in state or "Install via ISO" in state], states


def damage_a_game_file(data_root):
    data = data_root / "games" / "nr1" / "data"
    # The mock build's checklist: a size and a path per line.
    first = (data / "mock-files.txt").read_text().splitlines()[0].split(maxsplit=1)[1]
    with open(data / first, "ab") as file:
        file.write(b"!")


@pytest.mark.parametrize(
    "damaged, outcome, first_control",
    [(False, "Ready", "Play"), (True, "Some game files don't match.", "Dismiss")],
)
def test_the_focus_goes_on_to_the_panel_that_replaces_its_own(page, tmp_path, data_root, damaged, outcome, first_control):
    install(page, tmp_path)
    if damaged:
        damage_a_game_file(data_root)
    choose_from_more_options(page, "Verify files")
    page.wait("//section[@aria-label='Verifying files']")
    wait_for_focus(page, "Cancel")
    page.text(outcome)
    wait_for_focus(page, first_control)


def screen_pixels(display, left, top, width, height):
    """The screen's pixels in the box, as rows of (r, g, b)."""
    raw = subprocess.run(
        ["import", "-display", display, "-window", "root", "-crop", f"{width}x{height}+{left}+{top}", "-depth", "8", "rgb:-"],
        capture_output=True,
        check=True,
        timeout=30,
    ).stdout
    assert len(raw) == width * height * 3
    return [[tuple(raw[(y * width + x) * 3 : (y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]


def is_bolt(pixel):
    return all(abs(value - bolt) <= 25 for value, bolt in zip(pixel, BOLT))


def test_the_focus_ring_stands_clear_of_the_play_button(page, tmp_path):
    install(page, tmp_path)
    page.driver.execute_script("document.querySelector('.picker-button').focus()")
    press(page, "Tab")
    wait_for_focus(page, "Play")
    time.sleep(0.5)  # the panel's entrance and the button's transitions
    box = page.driver.execute_script(
        "const box = document.querySelector('.play-button').getBoundingClientRect();"
        "return [Math.round(box.left), Math.round(box.top), Math.round(box.width), Math.round(box.height)];"
    )
    geometry = page.xdotool("getwindowgeometry", "--shell", launcher_window(page))
    window = dict(line.split("=") for line in geometry.split())
    margin = 8
    left, top, width, height = box
    pixels = screen_pixels(
        page.display, int(window["X"]) + left - margin, int(window["Y"]) + top - margin, width + 2 * margin, height + 2 * margin
    )
    # The box is where the picture shows the button's orange face.
    red, green, blue = pixels[margin + height // 2][margin + 6]
    assert red > 200 and 100 < green < 190 and blue < 100, (red, green, blue)
    # Each side's middle (the corners are cut) has the ring in the band just outside the button's box.
    inner_x = range(margin + width // 10, margin + width - width // 10)
    inner_y = range(margin + height // 5, margin + height - height // 5)
    outside = range(1, margin)
    sides = {
        "top": [any(is_bolt(pixels[margin - d][x]) for d in outside) for x in inner_x],
        "bottom": [any(is_bolt(pixels[margin + height - 1 + d][x]) for d in outside) for x in inner_x],
        "left": [any(is_bolt(pixels[y][margin - d]) for d in outside) for y in inner_y],
        "right": [any(is_bolt(pixels[y][margin + width - 1 + d]) for d in outside) for y in inner_y],
    }
    page.launcher.screenshot("window-focus-ring-play")
    assert {side: sum(ring) / len(ring) for side, ring in sides.items()} == {side: 1.0 for side in sides}
