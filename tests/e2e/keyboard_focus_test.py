"""The keyboard in the real window, by real X key presses and pointer moves: the focus stays inside a modal
dialog both ways, goes on to the new panel when a menu action replaces the one it was in and nowhere on a mere
click, comes back to a control that worked and otherwise goes on to the one that now does its job (Play after a
game, the picker after a switch, the row's next control or the tab after a build's change, the chosen tab of a
screen that opened), and its ring shows on the orange Play button and on the dimmed games; menus show the one
chosen item and close on Tab; and an install's progress gives way to its outcome without the state from before
it."""

import json
import shutil
import subprocess
import time

import pytest

from conftest import MOCK_BUILD, ExtractorHold, Launcher, choose_mock_build, wait_until
from player_flow_test import Page

BOLT = (0xFF, 0xD2, 0x3F)

FOCUSED = """
const focused = document.activeElement;
if (!focused || focused === document.body) return {name: null, inDialog: false};
return {
    name: focused.getAttribute('aria-label') || focused.textContent.trim() || focused.title,
    inDialog: focused.closest('[role=dialog]') !== null,
};
"""


@pytest.fixture
def hold(tmp_path):
    return ExtractorHold(tmp_path / "extractor-hold")


def mock_build_page(display, data_root, tmp_path, monkeypatch, hold):
    """The launcher on the display with the mock build chosen for Nimbus Raiders and no game data yet."""
    choose_mock_build(data_root)
    # Slow enough to watch a job's panel, quick enough for several jobs per test.
    monkeypatch.setenv("MOCK_EXTRACTOR_STEP_SECONDS", "0.2")
    monkeypatch.setenv("MOCK_EXTRACTOR_HOLD", str(hold.path))
    monkeypatch.setenv("MOCK_RUNTIME_PLAY_SECONDS", "2")
    running = Launcher(display, data_root, tmp_path / "webdriver.log")
    running.wait_for_snapshot()
    yield Page(running, display)
    running.quit()


@pytest.fixture
def page(display, data_root, tmp_path, monkeypatch, hold):
    yield from mock_build_page(display, data_root, tmp_path, monkeypatch, hold)


def start_install(page, tmp_path):
    page.text("Install via ISO")
    page.launcher.start_install(tmp_path)


def install(page, tmp_path):
    start_install(page, tmp_path)
    page.button("Play")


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
    window = page.launcher.window()
    for key in keys:
        before = page.driver.execute_script(COUNT_KEYS)
        # Now and then a key sent just as the window takes the focus never reaches the page: when the page has seen
        # nothing of it for seconds, the focus is given again and the key sent once more.
        for wait in (3, 10):
            page.xdotool("windowfocus", "--sync", window)
            page.xdotool("key", key)
            if wait_until(lambda: page.driver.execute_script(COUNT_KEYS) != before, wait):
                break
        else:
            raise AssertionError(f"the page never saw the key {key}")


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
def test_the_focus_goes_on_to_the_panel_that_replaces_its_own(
    page, tmp_path, data_root, hold, damaged, outcome, first_control
):
    install(page, tmp_path)
    if damaged:
        damage_a_game_file(data_root)
    hold.stop()
    choose_from_more_options(page, "Verify files")
    page.wait("//section[@aria-label='Verifying files']")
    wait_for_focus(page, "Cancel")
    hold.go_on()
    page.text(outcome)
    wait_for_focus(page, first_control)


def test_a_click_on_the_panels_text_leaves_the_focus_off_its_buttons(page, tmp_path, hold):
    install(page, tmp_path)
    hold.stop()
    choose_from_more_options(page, "Verify files")
    panel = "//section[@aria-label='Verifying files']"
    page.wait(panel)
    wait_for_focus(page, "Cancel")
    click(page, ".progress-panel h2")
    assert focused(page)["name"] is None
    # The panel draws the job's next step: no render may hand the focus to Cancel.
    hold.step()
    page.wait(f"{panel}//*[normalize-space()='boot/SYSTEM.CNF']")
    press(page, "space")
    hold.go_on()
    page.notice("All game files match.")
    assert focused(page)["name"] is None


def click(page, selector):
    page.launcher.point_at(selector)
    page.xdotool("click", "1")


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


def tab_to(page, start, name):
    """Tab from the control to the named one, at rest: the focused control's box in the window."""
    page.driver.execute_script("document.querySelector(arguments[0]).focus()", start)
    press(page, "Tab")
    wait_for_focus(page, name)
    page.launcher.wait_for_rest()
    return page.driver.execute_script(
        "const box = document.activeElement.getBoundingClientRect();"
        "return [Math.round(box.left), Math.round(box.top), Math.round(box.width), Math.round(box.height)];"
    )


def window_origin(page):
    geometry = page.xdotool("getwindowgeometry", "--shell", page.launcher.window())
    window = dict(line.split("=") for line in geometry.split())
    return int(window["X"]), int(window["Y"])


def is_bolt(pixel):
    return all(abs(value - bolt) <= 25 for value, bolt in zip(pixel, BOLT))


def test_the_focus_ring_stands_clear_of_the_play_button(page, tmp_path):
    install(page, tmp_path)
    box = tab_to(page, ".picker-button", "Play")
    window_x, window_y = window_origin(page)
    margin = 8
    left, top, width, height = box
    pixels = screen_pixels(page.display, window_x + left - margin, window_y + top - margin, width + 2 * margin, height + 2 * margin)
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


# Each item of the open menu: its name, whether it has the focus, and whether it looks chosen (a face or a mark
# that the list's other items do not have).
MENU_ITEMS = """
const items = [...document.querySelectorAll('[role=menu] [role=menuitem]')];
const look = (item) => { const style = getComputedStyle(item); return style.backgroundColor + ' ' + style.boxShadow; };
const plain = items.map(look).sort((a, b) => items.filter((i) => look(i) === b).length - items.filter((i) => look(i) === a).length)[0];
return items.map((item) => ({
    name: item.textContent.trim(),
    focused: item === document.activeElement,
    chosen: look(item) !== plain,
    marked: getComputedStyle(item).boxShadow.includes('rgb(255, 210, 63)'),
}));
"""


def chosen_items(page):
    items = page.driver.execute_script(MENU_ITEMS)
    return [item["name"] for item in items if item["chosen"]], [item["name"] for item in items if item["focused"]], items


def test_a_menu_shows_the_one_chosen_item_for_the_pointer_and_the_keys_alike(page, tmp_path):
    install(page, tmp_path)
    click(page, "[aria-label='More options']")
    page.wait("//*[@role='menu']")
    # The pointer rests on one item, the keys walk on from it: the walked one alone looks chosen.
    page.launcher.point_at("[role=menu] li:nth-child(3) button")
    wait_for_focus(page, "Export assets…")
    press(page, "Down")
    wait_for_focus(page, "Re-extract from ISO")
    chosen, focused_items, items = chosen_items(page)
    assert (chosen, focused_items) == (["Re-extract from ISO"], ["Re-extract from ISO"]), items
    assert [item["name"] for item in items if item["marked"]] == ["Re-extract from ISO"], items
    page.launcher.screenshot("window-menu-walked")
    press(page, "Return")
    page.text("Re-extract from your disc image?")


@pytest.mark.parametrize(
    "opener, after",
    [(".picker-button", "Play"), ("[aria-label='More options']", None)],
    ids=["version picker", "more options"],
)
def test_tab_closes_an_open_menu_and_goes_on_from_its_button(page, tmp_path, opener, after):
    install(page, tmp_path)
    page.driver.execute_script("document.querySelector(arguments[0]).focus()", opener)
    press(page, "Return")
    page.wait("//*[@role='menu']")
    assert page.driver.execute_script("return document.activeElement.getAttribute('role')") == "menuitem"
    press(page, "Tab")
    page.gone("//*[@role='menu']", timeout=5)
    now = focused(page)["name"]
    assert now is not None, "the focus fell to the page"
    if after:
        assert now == after


def test_a_button_that_worked_gets_the_focus_back(page):
    page.driver.execute_script("location.hash = '#/settings/versions/development/nr1';")
    row = "//li[@aria-label='Kestrun 0.1.0-mock']"
    page.wait(f"{row}//*[normalize-space()='Runtime answered v0.1.0-mock · data format 1']")
    # Whether the button was disabled while it worked, however short the check.
    page.driver.execute_script(
        """
        const button = document.querySelector("[aria-label='Check again']");
        window.wasDisabled = false;
        new MutationObserver(() => { if (button.disabled) wasDisabled = true; }).observe(button, {attributes: true});
        button.focus();
        """
    )
    press(page, "Return")
    page.wait_until_script("return wasDisabled")
    page.wait(f"{row}//*[normalize-space()='Runtime answered v0.1.0-mock · data format 1']")
    wait_for_focus(page, "Check again")


def test_install_from_zip_gets_the_focus_back_after_its_refusal(page, tmp_path):
    page.driver.execute_script("location.hash = '#/settings/versions/development/nr1';")
    install_button = "//button[normalize-space()='Install from zip…']"
    # The tab checks its builds as it opens, and the button waits for that.
    page.wait("//li[@aria-label='Kestrun 0.1.0-mock']//*[normalize-space()='Runtime answered v0.1.0-mock · data format 1']")
    page.wait(f"{install_button}[not(@disabled)]")
    not_a_build = tmp_path / "not-a-build.zip"
    not_a_build.write_bytes(b"PK no archive")
    page.driver.execute_script(
        "document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.focus()", install_button
    )
    press(page, "Return")
    page.answer_chooser("Choose a Kestrun build (.zip)", not_a_build)
    page.wait("//*[@role='status']//span[contains(normalize-space(), 'zip')]")
    page.wait(f"{install_button}[not(@disabled)]")
    wait_for_focus(page, "Install from zip…")


def test_the_focus_ring_keeps_its_colour_on_a_game_that_comes_later(page):
    left, top, width, height = tab_to(page, "nav button[title='Iron Tide']", "Glass Harbor — coming later")
    origin = window_origin(page)
    # The ring lies inside the button's edge; the middle of the left side (the corners are cut).
    pixels = screen_pixels(page.display, origin[0] + left, origin[1] + top + height // 2, 2, 1)
    page.launcher.screenshot("window-focus-ring-coming-later")
    assert all(is_bolt(pixel) for pixel in pixels[0]), pixels


# Whether the button was ever disabled, however short the time: the watch starts now.
WATCH_DISABLED = """
window.wasDisabled = false;
const note = () => { if (document.querySelector(arguments[0])?.disabled) wasDisabled = true; };
new MutationObserver(note).observe(document.body, {subtree: true, childList: true, attributes: true});
"""


def test_play_gets_the_focus_back_once_the_game_has_ended(page, tmp_path):
    install(page, tmp_path)
    tab_to(page, ".picker-button", "Play")
    page.driver.execute_script(WATCH_DISABLED, ".play-button")
    press(page, "Return")
    page.notice("Starting Nimbus Raiders v0.1.0-mock…")
    page.wait_until_script("return wasDisabled", timeout=10)
    page.wait("//button[contains(@class, 'play-button')][normalize-space()='Play'][not(@disabled)]", timeout=30)
    wait_for_focus(page, "Play")


def copy_mock_build(folder, version):
    """The mock build under another version, in a folder of its own."""
    shutil.copytree(MOCK_BUILD, folder, symlinks=True)
    manifest = json.loads((folder / "kestrun-manifest.json").read_text())
    manifest["version"] = version
    (folder / "kestrun-manifest.json").write_text(json.dumps(manifest))
    return folder


def add_builds(page, tmp_path, *versions):
    """Copies of the mock build under other versions, added as build folders through the core; the screens list
    them when they load their lists again."""
    for version in versions:
        folder = copy_mock_build(tmp_path / f"mock-{version}", version)
        assert "ok" in page.launcher.invoke("add_dev_version", {"path": str(folder)})


def test_the_picker_gets_the_focus_back_once_the_switch_is_done(page, tmp_path):
    add_builds(page, tmp_path, "0.2.0-mock")
    page.driver.execute_script("location.hash = '#/help';")
    page.text("Getting going")
    page.driver.execute_script("location.hash = '#/game/nr1';")
    page.driver.execute_script(WATCH_DISABLED, ".picker-button")
    page.driver.execute_script("document.querySelector('.picker-button').focus()")
    press(page, "Return")
    wait_for_focus(page, "Dev 0.1.0-mockLocal build")
    press(page, "Down")
    wait_for_focus(page, "Dev 0.2.0-mockLocal build")
    press(page, "Return")
    page.notice("Nimbus Raiders now runs Dev 0.2.0-mock.")
    assert page.driver.execute_script("return wasDisabled"), "the picker never dropped the focus"
    wait_for_focus(page, "Dev 0.2.0-mock")


def focused_row(page):
    return page.driver.execute_script("return document.activeElement.closest('li')?.getAttribute('aria-label') ?? null")


def wait_for_focus_in_row(page, name, row, timeout=15):
    """The focus on the control of that row: a row that its list draws anew loses it for a moment, and the focus
    comes back once the row is there again."""
    assert wait_until(lambda: focused(page)["name"] == name and focused_row(page) == row, timeout), \
        f"the focus is on {focused(page)['name']!r} in {focused_row(page)!r}, not on {name!r} in {row!r}"


def development_tab(page, *rows):
    page.driver.execute_script("location.hash = '#/settings/versions/development/nr1';")
    for row in rows:
        page.wait(f"//li[@aria-label='{row}']//*[starts-with(normalize-space(), 'Runtime answered')]")


def rows_shown(page):
    return page.driver.execute_script("return [...document.querySelectorAll('.build-list > li')].map((row) => row.getAttribute('aria-label'))")


def wait_for_row_gone(page, row):
    page.wait_until_script(f"return !document.querySelector(\"li[aria-label='{row}']\")", timeout=20)


def focus_in_row(page, row, name):
    """Gives the focus to the row's control of that name, as a start for the keys."""
    xpath = f"//li[@aria-label='{row}']//button[normalize-space()='{name}' or @aria-label='{name}']"
    page.driver.execute_script("document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.focus()", xpath)
    assert focused(page)["name"] == name


def test_set_active_hands_the_focus_to_the_rows_next_control(page, tmp_path):
    add_builds(page, tmp_path, "0.2.0-mock")
    development_tab(page, "Kestrun 0.1.0-mock", "Kestrun 0.2.0-mock")
    focus_in_row(page, "Kestrun 0.2.0-mock", "Set active")
    press(page, "Return")
    page.notice("Active version changed.")
    page.wait("//li[@aria-label='Kestrun 0.2.0-mock']//*[normalize-space()='Active']")
    wait_for_focus_in_row(page, "Check again", "Kestrun 0.2.0-mock")


@pytest.mark.parametrize(
    "removed, next_focus",
    [("Kestrun 0.2.0-mock", ("Set active", "Kestrun 0.3.0-mock")), ("Kestrun 0.3.0-mock", ("Development", None))],
    ids=["the next row", "the last row"],
)
def test_remove_from_list_hands_the_focus_to_the_next_row_or_the_tab(page, tmp_path, removed, next_focus):
    add_builds(page, tmp_path, "0.2.0-mock", "0.3.0-mock")
    development_tab(page, "Kestrun 0.1.0-mock", "Kestrun 0.2.0-mock", "Kestrun 0.3.0-mock")
    focus_in_row(page, removed, "Remove from list (files stay)")
    press(page, "Return")
    wait_for_row_gone(page, removed)
    wait_for_focus_in_row(page, next_focus[0], next_focus[1])


def test_deleting_an_installed_build_hands_the_focus_on(page, tmp_path, data_root):
    installed = data_root / "versions" / "development" / "kestrun-0.3.0-mock"
    installed.parent.mkdir(parents=True)
    copy_mock_build(installed, "0.3.0-mock")
    add_builds(page, tmp_path, "0.2.0-mock")
    rows = ["Kestrun 0.1.0-mock", "Kestrun 0.2.0-mock", "Kestrun 0.3.0-mock"]
    development_tab(page, *rows)
    # Installed builds come first: the next row is the build chosen for the game, whose first control is its check.
    assert rows_shown(page) == ["Kestrun 0.3.0-mock", "Kestrun 0.1.0-mock", "Kestrun 0.2.0-mock"]
    focus_in_row(page, "Kestrun 0.3.0-mock", "Delete this installed build")
    press(page, "Return")
    page.text("Delete Kestrun 0.3.0-mock?")
    wait_for_focus(page, "Delete")
    press(page, "Return")
    page.notice("Deleted Kestrun 0.3.0-mock.")
    wait_for_row_gone(page, "Kestrun 0.3.0-mock")
    wait_for_focus_in_row(page, "Check again", "Kestrun 0.1.0-mock")


def test_a_screen_that_opens_takes_the_focus_on_its_chosen_tab(page):
    page.driver.execute_script("location.hash = '#/game/nr2';")
    page.text("Choose a version")
    tab_to(page, ".picker-button", "Open Version Management")
    press(page, "Return")
    page.text("Settings")
    wait_for_focus(page, "Version Management")
    assert page.driver.execute_script("return document.activeElement.getAttribute('aria-selected')") == "true"
    assert page.driver.execute_script("return location.hash") == "#/settings/versions/official/nr2"
