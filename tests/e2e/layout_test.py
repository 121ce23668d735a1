"""The real window's layout where it is tight: the focused control scrolls whole into view, the launch-error
panel's buttons stay on one row and a notice keeps clear of a dialog at the smallest size, and the help page's
link cards line up."""

import pytest

from conftest import Launcher, choose_mock_build
from keyboard_focus_test import install, press, wait_for_focus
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


def test_a_notice_keeps_clear_of_the_export_dialog(page, tmp_path):
    install(page, tmp_path)
    size_window(page, SMALLEST)
    page.button("More options").click()
    page.wait("//button[@role='menuitem'][normalize-space()='Export assets…']").click()
    page.text("Export assets")
    page.driver.execute_script("document.querySelectorAll('[role=dialog] input[type=checkbox]').forEach((box) => box.click())")
    # The install's own notice goes first: the one about the dialog comes alone.
    page.wait_until_script("return document.querySelector('.toast') === null", timeout=20)
    page.button("Export").click()
    page.notice("Choose at least one kind of asset to export.")
    page.launcher.wait_for_rest()
    page.launcher.screenshot("window-dialog-export-notice-1000x640")
    dialog = box(page, "//*[@role='dialog']")
    notice = box(page, "//*[contains(concat(' ', @class, ' '), ' toast ')]")
    apart = notice["bottom"] <= dialog["top"] or notice["left"] >= dialog["right"]
    assert apart, (notice, dialog)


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
