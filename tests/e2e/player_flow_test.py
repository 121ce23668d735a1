"""A player's road through the real window, by clicks in the page and keys in the desktop's file chooser:
a development build, game data from a disc image, a game run; with pictures of every screen at both sizes."""

import re
import time

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from conftest import MOCK_BUILD, Launcher, xdotool

WINDOW_SIZES = [(1180, 740), (1000, 640)]
BUILD_FOLDER_TITLE = "Choose a Kestrun build folder (with kestrun-manifest.json)"

# What would make a picture wrong: text cut off or pushed out of the window, a font or an image that did not load.
PAGE_FAULTS = """
const done = arguments[arguments.length - 1];
document.fonts.ready.then(() => {
    const faults = [];
    for (const font of ['15px "Exo 2"', '15px "Russo One"']) {
        if (!document.fonts.check(font)) faults.push('font not loaded: ' + font);
    }
    for (const image of document.images) {
        if (!image.complete || image.naturalWidth === 0) faults.push('image not loaded: ' + image.src);
    }
    const main = document.querySelector('.app-main').getBoundingClientRect();
    for (const element of document.querySelectorAll('.app-main :is(h1, h2, h3, button, .chip, .badge)')) {
        const box = element.getBoundingClientRect();
        if (box.width === 0 || element.closest('.page')) continue;
        if (box.left < main.left - 1 || box.right > main.right + 1 || box.top < main.top - 1 || box.bottom > main.bottom + 1)
            faults.push('outside the window: ' + element.textContent.slice(0, 40));
        if (element.scrollWidth > element.clientWidth + 1 && getComputedStyle(element).textOverflow !== 'ellipsis')
            faults.push('cut off: ' + element.textContent.slice(0, 40));
    }
    done(faults);
});
"""


def literal(text):
    """The text as an XPath string literal."""
    if "'" not in text:
        return f"'{text}'"
    return "concat('" + "', \"'\", '".join(text.split("'")) + "')"


class Page:
    """The launcher's page as a person sees it: things found by their visible text or accessible name."""

    def __init__(self, launcher, display):
        self.launcher = launcher
        self.driver = launcher.driver
        self.display = display

    def wait(self, xpath, timeout=20):
        def shown(driver):
            found = [element for element in driver.find_elements(By.XPATH, xpath) if element.is_displayed()]
            return found[0] if found else None

        return WebDriverWait(self.driver, timeout, poll_frequency=0.05).until(shown, f"nothing shows {xpath}")

    def text(self, text, timeout=20):
        return self.wait(f"//*[normalize-space()={literal(text)}][not(*[normalize-space()={literal(text)}])]", timeout)

    def button(self, name, timeout=20):
        name = literal(name)
        return self.wait(f"//button[normalize-space()={name} or @aria-label={name}]", timeout)

    def notice(self, text):
        return self.wait(f"//*[@role='status']//span[normalize-space()={literal(text)}]")

    def gone(self, xpath, timeout=20):
        WebDriverWait(self.driver, timeout, poll_frequency=0.05).until(
            lambda driver: not any(element.is_displayed() for element in driver.find_elements(By.XPATH, xpath)),
            f"still shown: {xpath}",
        )

    def pictures(self, name):
        """One picture at each window size, after checking that nothing in it is cut off or missing."""
        for width, height in WINDOW_SIZES:
            self.driver.set_window_rect(width=width, height=height)
            WebDriverWait(self.driver, 5).until(lambda driver: driver.execute_script("return innerWidth") == width)
            time.sleep(0.4)  # the panels' entrance animation
            assert self.driver.execute_async_script(PAGE_FAULTS) == [], name
            self.launcher.screenshot(f"{name}-{width}x{height}")

    def xdotool(self, *args):
        return xdotool(self.display, *args)

    def wait_until_script(self, script, timeout=5):
        WebDriverWait(self.driver, timeout).until(lambda driver: driver.execute_script(script), script)

    def chooser(self, title, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$").split()
            if found:
                return found[-1]
            time.sleep(0.1)
        raise AssertionError(f"no file chooser titled {title!r}")

    def answer_chooser(self, title, path):
        """Types the path into the desktop's file chooser as a person would: a leading "/" opens its location
        field, Enter takes the completion and then the choice."""
        window = self.chooser(title)
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "slash")
        time.sleep(0.5)
        self.xdotool("type", "--delay", "15", str(path).removeprefix("/"))
        for _ in range(4):
            time.sleep(0.6)
            self.xdotool("key", "Return")
            time.sleep(0.6)
            if window not in self.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$").split():
                return
        raise AssertionError(f"the file chooser {title!r} did not take {path}")


@pytest.fixture
def page(display, data_root, tmp_path, monkeypatch):
    # Slow enough to see the progress panel, short enough to watch the game end.
    monkeypatch.setenv("MOCK_EXTRACTOR_STEP_SECONDS", "0.4")
    monkeypatch.setenv("MOCK_RUNTIME_PLAY_SECONDS", "2")
    running = Launcher(display, data_root, tmp_path / "webdriver.log")
    running.wait_for_snapshot()
    yield Page(running, display)
    running.quit()


def test_a_build_game_data_and_a_game_run_by_clicks(page, data_root, tmp_path):
    image = tmp_path / "Nimbus Raiders (USA).iso"
    image.write_bytes(b"\0" * 2048 * 16)

    page.text("Choose a version")
    page.pictures("window-game-no-version")

    page.button("Settings").click()
    page.text("Data folder")
    page.pictures("window-settings-folders")
    page.button("Version Management").click()
    page.button("Development").click()
    page.text("No development builds yet.")
    page.button("Add build folder…").click()
    page.answer_chooser(BUILD_FOLDER_TITLE, MOCK_BUILD)
    page.notice("Added Kestrun 0.1.0-mock.")
    row = "//li[@aria-label='Kestrun 0.1.0-mock']"
    page.wait(f"{row}//*[normalize-space()='Runtime answered v0.1.0-mock · data format 1']")
    page.wait(f"{row}//button[normalize-space()='Set active']").click()
    page.notice("Active version changed.")
    page.wait(f"{row}//*[normalize-space()='Active']")
    page.pictures("window-versions-development")
    page.button("Official").click()
    page.text("Refresh")
    page.pictures("window-versions-official")

    page.wait("//nav//button[@title='Nimbus Raiders']").click()
    page.button("Install via ISO").click()
    page.answer_chooser("Choose your Nimbus Raiders disc image", image)
    page.wait("//section[@aria-label='Installing']//li[@aria-current='step'][normalize-space()='2Copy & check files']")
    page.pictures("window-game-installing")
    page.notice("Game data installed. Your disc image is no longer needed.")
    page.button("Play")
    page.text("Ready")
    page.pictures("window-game-ready")

    page.button("Play").click()
    page.notice("Starting Nimbus Raiders v0.1.0-mock…")
    page.button("Running…")
    page.pictures("window-game-running")
    page.button("Play", timeout=30)
    page.text("Ready")
    assert list((data_root / "logs").glob("nr1-*.log")), "the game run left no log"
    page.gone("//*[contains(@class, 'error-panel')]", timeout=1)

    page.button("More options").click()
    page.wait("//button[@role='menuitem'][normalize-space()='Export assets…']").click()
    page.text("Export assets")
    page.pictures("window-dialog-export")
    page.button("Cancel").click()

    page.button("Help").click()
    page.text("Getting going")
    page.pictures("window-help")
    page.wait("//nav//button[@title='Glass Harbor — coming later']").click()
    page.text("Coming later")
    page.pictures("window-coming-later")
