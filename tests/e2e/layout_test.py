"""The real window's layout where it is tight: the focused control scrolls whole into view, also when the page's
own change pushes it away, the error panels' buttons stay on one row, notices keep clear of a dialog at both
sizes as it opens, and the help page's link cards line up."""

import pytest

from conftest import Launcher, choose_mock_build
from keyboard_focus_test import focused, install, press, wait_for_focus
from player_flow_test import Page

SMALLEST = (1000, 640)
DEFAULT = (1180, 740)
RING = 4  # the focus ring's width and its distance from the control


@pytest.fixture
def page(display, data_root, tmp_path):
    choose_mock_build(data_root)
    running = Launcher(display, data_root, tmp_path / "webdriver.log")
    running.wait_for_snapshot()
    yield Page(running, display)
    running.quit()


def size_window(page, size):
    width, height = size
    page.driver.set_window_rect(width=width, height=height)
    page.wait_until_script(f"return innerWidth === {width} && innerHeight === {height}")
    page.launcher.wait_for_rest()


def box(page, xpath):
    return page.driver.execute_script(
        "const box = document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.getBoundingClientRect();"
        "return {left: box.left, top: box.top, right: box.right, bottom: box.bottom};",
        xpath,
    )


def test_tab_to_the_last_card_of_the_folders_tab_shows_it_whole(page):
    size_window(page, DEFAULT)
    page.driver.execute_script("location.hash = '#/settings/folders';")
    page.text("Logs")
    page.driver.execute_script("[...document.querySelectorAll('input[type=checkbox]')].pop().focus()")
    press(page, "Tab")
    wait_for_focus(page, "Open logs")
    page.launcher.wait_for_rest()
    page.launcher.screenshot("window-folders-open-logs-focused")
    shown = box(page, "//*[contains(@class, 'page')][1]")
    button = box(page, "//button[normalize-space()='Open logs']")
    card = box(page, "//button[normalize-space()='Open logs']/ancestor::*[contains(@class, 'card')][1]")
    assert button["bottom"] + RING <= shown["bottom"], (button, shown)
    assert card["bottom"] <= shown["bottom"], (card, shown)


def test_the_launch_error_panel_keeps_its_buttons_on_one_row(page, tmp_path, data_root):
    install(page, tmp_path)
    # Without its table of contents the data is incomplete: the game ends with code 3.
    (data_root / "games" / "nr1" / "data" / "toc.bin").unlink()
    size_window(page, SMALLEST)
    page.button("Play").click()
    page.button("Re-extract")
    page.launcher.wait_for_rest()
    page.launcher.screenshot("window-launch-error-1000x640")
    tops = page.driver.execute_script(
        "return [...document.querySelectorAll('.error-panel .panel-buttons button')]"
        ".map((button) => [button.textContent.trim(), button.getBoundingClientRect().top]);"
    )
    assert [name for name, _ in tops] == ["Dismiss", "Open logs", "Re-extract"]
    assert max(top for _, top in tops) - min(top for _, top in tops) <= 2, tops


def panel_button_tops(page, panel):
    return page.driver.execute_script(
        "return [...document.querySelectorAll(arguments[0] + ' .panel-buttons button')]"
        ".map((button) => [button.getAttribute('aria-label') || button.textContent.trim(), button.getBoundingClientRect().top]);",
        panel,
    )


@pytest.mark.parametrize("size", [DEFAULT, SMALLEST], ids=["default", "smallest"])
def test_the_export_error_panels_buttons_fit_it(page, tmp_path, size):
    install(page, tmp_path)
    size_window(page, size)
    # A file stands where the text assets' folder would go: the export ends with code 30, and the dialog starts
    # from that folder.
    blocked = tmp_path / "exports"
    blocked.mkdir()
    (blocked / "text").write_text("")
    assert "ok" in page.launcher.invoke("start_export", {"game": "nr1", "to": str(blocked), "what": ["text"]})
    page.button("Choose another folder")
    page.driver.execute_script("document.evaluate(\"//button[normalize-space()='Choose another folder']\", document, null, 9, null).singleNodeValue.focus()")
    press(page, "Return")
    page.text("Export assets")
    wait_for_focus(page, "Export")
    press(page, "Return")
    page.gone("//*[@role='dialog']")
    page.button("Choose another folder")
    page.launcher.wait_for_rest()
    page.launcher.screenshot(f"window-export-error-{size[0]}x{size[1]}")
    tops = panel_button_tops(page, ".error-panel")
    assert [name for name, _ in tops] == ["Dismiss", "Open logs", "Choose another folder"]
    rows = sorted({round(top) for _, top in tops})
    # One row in the wide panel; in the narrow one the next step takes a row of its own beneath the other two.
    by_row = [[name for name, top in tops if round(top) == row] for row in rows]
    assert by_row == ([[name for name, _ in tops]] if size == DEFAULT else [["Dismiss", "Open logs"], ["Choose another folder"]]), tops
    panel = box(page, "//*[contains(@class, 'error-panel')]")
    for name in ("Dismiss", "Open logs", "Choose another folder"):
        button = box(page, f"//*[contains(@class, 'error-panel')]//button[normalize-space()='{name}']")
        assert panel["left"] <= button["left"] and button["right"] <= panel["right"], (name, button, panel)
    # The panel that replaced the one with the focus takes it.
    wait_for_focus(page, "Dismiss")


def test_a_switch_that_the_page_pushes_away_scrolls_back_into_view(page):
    size_window(page, SMALLEST)
    page.driver.execute_script("location.hash = '#/settings/versions/official/nr1';")
    page.text("Release feed")
    page.driver.execute_script("document.querySelector('.release-feed summary').focus()")
    press(page, "Return")
    for _ in range(3):
        press(page, "Tab")
    assert page.driver.execute_script("return document.activeElement.closest('label').textContent.trim()") == "Enabled"
    page.launcher.wait_for_rest()
    press(page, "space")
    page.text("Official releases are turned off.")
    page.launcher.wait_for_rest()
    page.launcher.screenshot("window-feed-off-1000x640")
    assert page.driver.execute_script("return document.activeElement.matches('[role=switch]:not(:checked)')")
    shown = box(page, "//*[contains(@class, 'page')][1]")
    switch = box(page, "//label[contains(@class, 'switch')][normalize-space()='Enabled']")
    assert shown["top"] <= switch["top"] - RING and switch["bottom"] + RING <= shown["bottom"], (switch, shown)


def notice_boxes(page):
    return page.driver.execute_script(
        "return [...document.querySelectorAll('.toast')].map((notice) => {"
        "  const box = notice.getBoundingClientRect();"
        "  return {text: notice.textContent.trim(), left: box.left, top: box.top, right: box.right, bottom: box.bottom};"
        "});"
    )


@pytest.mark.parametrize("size", [DEFAULT, SMALLEST], ids=["default", "smallest"])
def test_the_export_dialog_opens_clear_of_the_notices_and_stays_put_as_more_come(page, tmp_path, size):
    install(page, tmp_path)
    size_window(page, size)
    page.wait_until_script("return document.querySelector('.toast') === null", timeout=20)
    # A notice that shows as the dialog opens: a check of the files that the core runs.
    assert "ok" in page.launcher.invoke("start_verify", {"game": "nr1"})
    page.notice("All game files match.")
    page.button("More options").click()
    page.wait("//button[@role='menuitem'][normalize-space()='Export assets…']").click()
    page.text("Export assets")
    page.driver.execute_script("document.querySelectorAll('[role=dialog] input[type=checkbox]').forEach((box) => box.click())")
    page.launcher.wait_for_rest()
    dialog = box(page, "//*[@role='dialog']")
    notices = notice_boxes(page)
    covering = [n for n in notices if not (n["bottom"] <= dialog["top"] or n["left"] >= dialog["right"])]
    assert [notice["text"] for notice in notices] == ["All game files match."] and not covering, (notices, dialog)
    page.driver.execute_script("document.evaluate(\"//*[@role='dialog']//button[normalize-space()='Export']\", document, null, 9, null).singleNodeValue.focus()")
    press(page, "Return")
    page.notice("Choose at least one kind of asset to export.")
    press(page, "Return")
    # Each press is a notice of its own, shown above the dialog, which stays where it opened (the first notice
    # may have gone by now).
    repeated = "return [...document.querySelectorAll('.toast')].filter((n) => n.textContent.includes('Choose at least')).length"
    page.wait_until_script(repeated + " === 2", timeout=10)
    page.launcher.wait_for_rest()
    page.launcher.screenshot(f"window-dialog-export-notices-{size[0]}x{size[1]}")
    assert box(page, "//*[@role='dialog']") == dialog
    buttons = box(page, "//*[@role='dialog']//*[contains(@class, 'dialog-buttons')]")
    assert buttons["bottom"] <= size[1], (buttons, size)
    assert focused(page) == {"name": "Export", "inDialog": True}


@pytest.mark.parametrize("size", [DEFAULT, SMALLEST], ids=["default", "smallest"])
def test_the_help_pages_link_cards_line_up(page, size):
    size_window(page, size)
    page.driver.execute_script("location.hash = '#/help';")
    page.text("Getting going")
    page.launcher.wait_for_rest()
    page.launcher.screenshot(f"window-help-cards-{size[0]}x{size[1]}")
    titles = page.driver.execute_script(
        "return [...document.querySelectorAll('.link-card')].map((card) => {"
        "  const title = card.querySelector('.link-title');"
        "  const wraps = title.getBoundingClientRect().height > 1.8 * parseFloat(getComputedStyle(title).fontSize);"
        "  return {name: title.textContent.trim(), wraps,"
        "          top: Math.round(card.getBoundingClientRect().top), height: Math.round(card.getBoundingClientRect().height)};"
        "});"
    )
    assert not [title["name"] for title in titles if title["wraps"]], titles
    rows = {}
    for title in titles:
        rows.setdefault(title["top"], set()).add(title["height"])
    assert all(len(heights) == 1 for heights in rows.values()), titles
