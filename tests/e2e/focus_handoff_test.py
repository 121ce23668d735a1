"""Where the focus goes in the real window under openbox, by real X key presses and mouse clicks: never to a
control that deletes, so that a held Enter after Set active deletes nothing and a key held into a confirmation
never confirms it; never to the page after a mouse action that made its control go away, nor to a disabled
control while another one works; and an open dialog stays where it is under the pointer while notices come and
go, with the control that takes the focus in view."""

import json
import time

import pytest

from conftest import wait_until
from keyboard_focus_test import (  # noqa: F401 (hold is a fixture)
    add_builds,
    copy_mock_build,
    development_tab,
    focus_in_row,
    focused,
    hold,
    install,
    mock_build_page,
    press,
    start_install,
    wait_for_focus,
    wait_for_focus_in_row,
    wait_for_row_gone,
)
from layout_test import SMALLEST, box, size_window
from player_flow_test import BUILD_FOLDER_TITLE
from window_manager_test import managed_display  # noqa: F401 (a fixture)


@pytest.fixture
def page(managed_display, data_root, tmp_path, monkeypatch, hold):  # noqa: F811
    """The launcher under openbox, with the mock build chosen for Nimbus Raiders and no game data yet."""
    yield from mock_build_page(managed_display, data_root, tmp_path, monkeypatch, hold)


def click(page, xpath):
    """A real click of the left button on the middle of the element."""
    x, y = page.driver.execute_script(
        "const box = document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.getBoundingClientRect();"
        "return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];",
        xpath,
    )
    window = page.launcher.window()
    page.xdotool("mousemove", "--window", window, str(x), str(y))
    time.sleep(0.2)
    page.xdotool("click", "1")


# The Enter presses the page has been handed, and how many of them were the keyboard's own repeats.
COUNT_ENTER = """
if (window.enterSeen === undefined) {
    window.enterSeen = {presses: 0, repeats: 0};
    window.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter') return;
        enterSeen.presses++;
        if (event.repeat) enterSeen.repeats++;
    }, true);
}
return enterSeen;
"""


def hold_enter(page, seconds=1.5):
    """Enter held down for a while, as a person leaning on it: the X server repeats it."""
    page.driver.execute_script(COUNT_ENTER)
    page.xdotool("windowfocus", "--sync", page.launcher.window())
    page.xdotool("keydown", "Return")
    try:
        assert wait_until(lambda: page.driver.execute_script(COUNT_ENTER)["repeats"] >= 5, 10), "Enter never repeated"
        time.sleep(seconds)
    finally:
        page.xdotool("keyup", "Return")


def installed_build(data_root, version):
    """A copy of the mock build installed in the data folder, as a zip install leaves it."""
    installed = data_root / "versions" / "development" / f"kestrun-{version}"
    installed.parent.mkdir(parents=True, exist_ok=True)
    copy_mock_build(installed, version)
    return installed


def set_active_by_key(page, row):
    focus_in_row(page, row, "Set active")
    press(page, "Return")


def set_active_by_mouse(page, row):
    click(page, f"//li[@aria-label='{row}']//button[normalize-space()='Set active']")


@pytest.mark.parametrize("set_active", [set_active_by_key, set_active_by_mouse], ids=["keys", "mouse"])
def test_set_active_and_then_a_held_enter_deletes_nothing(page, data_root, set_active):
    installed = installed_build(data_root, "0.3.0-mock")
    row = "Kestrun 0.3.0-mock"
    development_tab(page, row, "Kestrun 0.1.0-mock")
    set_active(page, row)
    page.notice("Active version changed.")
    page.wait(f"//li[@aria-label='{row}']//*[normalize-space()='Active']")
    wait_for_focus_in_row(page, "Check again", row)
    hold_enter(page)
    assert page.driver.find_elements("xpath", "//*[@role='dialog']") == []
    assert installed.is_dir()
    assert not page.driver.find_elements("xpath", "//*[@role='status']//span[starts-with(normalize-space(), 'Deleted')]")


def test_enter_held_into_a_delete_confirmation_never_confirms_it(page, data_root):
    installed = installed_build(data_root, "0.3.0-mock")
    row = "Kestrun 0.3.0-mock"
    development_tab(page, row, "Kestrun 0.1.0-mock")
    focus_in_row(page, row, "Delete this installed build")
    hold_enter(page)
    page.text(f"Delete {row}?")
    assert focused(page) == {"name": "Delete", "inDialog": True}
    assert installed.is_dir()
    press(page, "Return")
    page.notice(f"Deleted {row}.")
    wait_for_row_gone(page, row)
    assert not installed.exists()


def wait_on_a_control(page, timeout=20):
    """The control that the focus ends on; the page itself never holds it."""
    assert wait_until(lambda: focused(page)["name"] is not None, timeout), "the focus fell to the page"
    return focused(page)["name"]


def test_a_build_folder_added_by_the_mouse_leaves_the_focus_on_a_control(page, tmp_path):
    page.driver.execute_script("location.hash = '#/settings/versions/development/nr1';")
    page.wait("//li[@aria-label='Kestrun 0.1.0-mock']//*[starts-with(normalize-space(), 'Runtime answered')]")
    folder = copy_mock_build(tmp_path / "mock-0.2.0-mock", "0.2.0-mock")
    click(page, "//button[normalize-space()='Add build folder…']")
    page.answer_chooser(BUILD_FOLDER_TITLE, folder)
    page.notice("Added Kestrun 0.2.0-mock.")
    page.wait("//li[@aria-label='Kestrun 0.2.0-mock']//*[starts-with(normalize-space(), 'Runtime answered')]")
    assert wait_on_a_control(page) == "Add build folder…"


def export_to(page, folder):
    assert "ok" in page.launcher.invoke("start_export", {"game": "nr1", "to": str(folder), "what": ["text"]})


def test_dismiss_on_the_export_result_by_the_mouse_hands_the_focus_to_play(page, tmp_path):
    install(page, tmp_path)
    export_to(page, tmp_path / "exports")
    page.text("Assets exported")
    click(page, "//section[@aria-label='Assets exported']//button[normalize-space()='Dismiss']")
    page.button("Play")
    wait_for_focus(page, "Play")
    # Handed on after a click, the focus shows no ring, as on the clicked control itself.
    assert not page.driver.execute_script("return document.activeElement.matches(':focus-visible')")


@pytest.mark.parametrize("job", ["install", "verify", "export"])
def test_cancel_by_the_mouse_hands_the_focus_on(page, tmp_path, hold, job):
    """The panel's Cancel, clicked, goes away with the job: the panel after it takes the focus."""
    if job != "install":
        install(page, tmp_path)
    hold.stop()
    if job == "install":
        start_install(page, tmp_path)
    elif job == "verify":
        assert "ok" in page.launcher.invoke("start_verify", {"game": "nr1"})
    else:
        export_to(page, tmp_path / "exports")
    page.wait("//section[contains(@class, 'progress-panel')]//button[normalize-space()='Cancel'][not(@disabled)]")
    click(page, "//section[contains(@class, 'progress-panel')]//button[normalize-space()='Cancel']")
    hold.go_on()
    page.wait_until_script("return document.querySelector('.progress-panel') === null", timeout=20)
    assert wait_on_a_control(page) in {"Install via ISO", "Play"}


@pytest.mark.parametrize("first", ["mouse", "keys then mouse"])
def test_play_by_the_mouse_gets_the_focus_back_after_the_game(page, tmp_path, first):
    install(page, tmp_path)
    snapshot = page.launcher.invoke("set_minimize_while_playing", {"value": True})
    assert "ok" in snapshot, snapshot
    # A press on the game's title leaves no control with the focus.
    click(page, "//h1[@id='game-title']")
    assert focused(page)["name"] is None
    if first == "keys then mouse":
        page.driver.execute_script("document.querySelector('.picker-button').focus()")
        press(page, "Tab")
        wait_for_focus(page, "Play")
    click(page, "//button[contains(@class, 'play-button')]")
    page.notice("Starting Nimbus Raiders v0.1.0-mock…")
    page.wait("//button[contains(@class, 'play-button')][normalize-space()='Play'][not(@disabled)]", timeout=30)
    wait_for_focus(page, "Play")


def fail_exports(tmp_path):
    """A folder where the text assets' folder cannot be made: exports to it end with code 30."""
    blocked = tmp_path / "blocked"
    blocked.mkdir()
    (blocked / "text").write_text("")
    return blocked


# Every control that takes the focus from now on, by name.
RECORD_FOCUS = """
window.focusSeen = [];
document.addEventListener('focusin', (event) => focusSeen.push(
    event.target.getAttribute('aria-label') || event.target.textContent.trim()));
"""


@pytest.mark.parametrize("opener", ["keys", "mouse"])
def test_a_click_inside_the_export_dialog_keeps_the_focus_for_the_export_and_its_outcome(page, tmp_path, opener):
    install(page, tmp_path)
    export_to(page, fail_exports(tmp_path))
    page.button("Choose another folder")
    if opener == "keys":
        page.driver.execute_script("document.evaluate(\"//button[normalize-space()='Choose another folder']\", document, null, 9, null).singleNodeValue.focus()")
        press(page, "Return")
    else:
        click(page, "//button[normalize-space()='Choose another folder']")
    page.text("Export assets")
    wait_for_focus(page, "Export")
    # A press on the dialog's text: no control has the focus, and Shift+Tab goes round to Export.
    click(page, "//*[@role='dialog']//p")
    assert focused(page)["name"] is None
    press(page, "shift+Tab")
    wait_for_focus(page, "Export")
    page.driver.execute_script(RECORD_FOCUS)
    # The dialog starts from the folder of the export that failed: this one fails the same way.
    press(page, "Return")
    page.gone("//*[@role='dialog']")
    page.button("Choose another folder")
    wait_for_focus(page, "Dismiss")
    seen = page.driver.execute_script("return focusSeen")
    assert "Play" not in seen and seen[-1] == "Dismiss", seen


def broken_build(tmp_path, version):
    """A build with a manifest whose runtime cannot run: the core lists it with a problem."""
    folder = copy_mock_build(tmp_path / f"broken-{version}", version)
    manifest = json.loads((folder / "kestrun-manifest.json").read_text())
    (folder / manifest["runtime"]).unlink()
    return folder


def test_remove_hands_the_focus_past_a_disabled_set_active_to_a_control_that_works(page, tmp_path):
    add_builds(page, tmp_path, "0.2.0-mock")
    assert "ok" in page.launcher.invoke("add_dev_version", {"path": str(broken_build(tmp_path, "0.3.0-mock"))})
    development_tab(page, "Kestrun 0.1.0-mock", "Kestrun 0.2.0-mock")
    broken = "//li[@aria-label='Kestrun 0.3.0-mock'][contains(@class, 'is-bad')]"
    page.wait(f"{broken}//button[normalize-space()='Set active'][@disabled]")
    focus_in_row(page, "Kestrun 0.2.0-mock", "Remove from list (files stay)")
    press(page, "Return")
    wait_for_row_gone(page, "Kestrun 0.2.0-mock")
    wait_for_focus_in_row(page, "Check again", "Kestrun 0.3.0-mock")


def dialog_box(page):
    return box(page, "//*[@role='dialog']")


@pytest.mark.parametrize("presses", ["mouse", "keys"])
def test_an_open_dialog_stays_where_it_is_while_notices_come_and_go(page, tmp_path, presses):
    install(page, tmp_path)
    size_window(page, SMALLEST)
    page.wait_until_script("return document.querySelector('.toast') === null", timeout=20)
    page.button("More options").click()
    page.wait("//button[@role='menuitem'][normalize-space()='Export assets…']").click()
    page.text("Export assets")
    page.driver.execute_script("document.querySelectorAll('[role=dialog] input[type=checkbox]').forEach((box) => box.click())")
    page.launcher.wait_for_rest()
    opened = dialog_box(page)
    export = "//*[@role='dialog']//button[normalize-space()='Export']"
    for _ in range(2):
        if presses == "mouse":
            click(page, export)
        else:
            press(page, "Return")
    page.wait_until_script("return document.querySelectorAll('.toast').length === 2", timeout=10)
    page.launcher.wait_for_rest()
    page.launcher.screenshot(f"window-dialog-export-two-notices-{presses}")
    assert dialog_box(page) == opened
    assert focused(page) == {"name": "Export", "inDialog": True}
    # The last of the six switches, walked to backwards from Export, is shown whole in the dialog's scrolling box.
    press(page, "shift+Tab", "shift+Tab")
    assert page.driver.execute_script("return document.activeElement.closest('label').textContent.trim()").startswith("Text")
    page.launcher.wait_for_rest()
    content = box(page, "//*[@role='dialog']//*[contains(@class, 'dialog-content')]")
    switch = box(page, "(//*[@role='dialog']//label[contains(@class, 'switch')])[last()]")
    assert content["top"] <= switch["top"] and switch["bottom"] <= content["bottom"], (switch, content)
    page.wait_until_script("return document.querySelector('.toast') === null", timeout=20)
    assert dialog_box(page) == opened
