"""Fixtures for the tests of the real launcher window: an X server of its own, WebKitWebDriver driving
the launcher, a second origin on 127.0.0.1 that the page must never reach, and the headless driver."""

import json
import os
import pathlib
import signal
import subprocess
import time

import pytest
from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

from local_servers import RecordingServer, start_display

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("KESTRUN_BUILD_DIR", ROOT / "build")).resolve()
LAUNCHER = BUILD / "kestrun-launcher"
HEADLESS = BUILD / "tests" / "kestrun-headless"
SCREENSHOTS = BUILD / "e2e-screenshots"


@pytest.fixture(scope="session")
def display():
    server, name = start_display()
    yield name
    server.terminate()
    server.wait()


@pytest.fixture
def foreign():
    """Another origin on 127.0.0.1, which the page must never reach."""
    origin = RecordingServer()
    yield origin
    origin.close()


@pytest.fixture
def data_root(tmp_path):
    root = tmp_path / "data"
    root.mkdir()
    return root


def data_environment(data_root):
    """The data folder under test, and a home of its own so that nothing reaches the user's."""
    home = data_root.parent
    return {"KESTRUN_DATA_ROOT": str(data_root), "HOME": str(home), "XDG_DATA_HOME": "", "XDG_CONFIG_HOME": str(home / "config")}


def xdotool(display, *args):
    """Real X input, or a look at the X server's windows, on the display; what xdotool printed."""
    result = subprocess.run(
        ["xdotool", *args], env=dict(os.environ, DISPLAY=display), capture_output=True, text=True, timeout=30
    )
    # A search that finds nothing ends with status 1.
    if result.returncode not in (0, 1) or (result.returncode == 1 and args[0] != "search"):
        raise AssertionError(f"xdotool {args}: {result.stderr}")
    return result.stdout


def wait_until(condition, seconds):
    """The condition's first true value within the time, else its value at the end."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


MOCK_BUILD = ROOT / "dev" / "mock"


class ExtractorHold:
    """The mock extractor's held mode: while the file is missing a job waits after its next progress line, so
    that a test can look at the running job for as long as it needs. Jobs run free at first."""

    def __init__(self, path):
        self.path = path
        self.go_on()

    def stop(self):
        self.path.unlink(missing_ok=True)

    def go_on(self, what="run"):
        # Whole or not at all: an empty file would let every line by.
        written = self.path.with_name(self.path.name + ".new")
        written.write_text(what)
        written.replace(self.path)

    def step(self):
        """Lets one more progress line by; the job waits again after it."""
        self.go_on("step")


def choose_mock_build(data_root):
    """Settings that list the ready-made mock build and choose it for Nimbus Raiders."""
    settings = {
        "active_versions": {"nr1": {"source": "development", "id": str(MOCK_BUILD)}},
        "dev_versions": [{"path": str(MOCK_BUILD)}],
    }
    (data_root / "settings").mkdir()
    (data_root / "settings" / "launcher.json").write_text(json.dumps(settings))


class Launcher:
    """The real launcher under WebKitWebDriver. The driver starts it with --automation and takes over
    its window `main`; the tests never navigate, they run script in the page."""

    def __init__(self, display, data_root, log_path, binary=LAUNCHER):
        self.display = display
        options = Options()
        options.binary_location = str(binary)
        options.add_argument("--automation")
        options.set_capability("browserName", "kestrun-launcher")
        environment = {"DISPLAY": display, **data_environment(data_root)}
        saved = {key: os.environ.get(key) for key in environment}
        os.environ.update(environment)
        try:
            self.driver = webdriver.WebKitGTK(
                executable_path="/usr/bin/WebKitWebDriver", options=options, service_log_path=str(log_path)
            )
        finally:
            for key, value in saved.items():
                if value is None:
                    os.environ.pop(key, None)
                else:
                    os.environ[key] = value
        self.driver.set_script_timeout(20)
        self.pid = launcher_pid(self.driver.service.process.pid, binary)

    def script(self, body, *args):
        """Runs an async function body in the page; `done(value)` ends it."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];\n" + body, *args
        )

    def post(self, message):
        """Posts one bridge message from the page; answers {"ok": value} or {"err": text}."""
        return self.script(
            "window.webkit.messageHandlers.kestrun.postMessage(arguments[0])"
            ".then(value => done({ok: value}), error => done({err: String(error && error.message)}));",
            message,
        )

    def invoke(self, command, args=None):
        message = {"cmd": command} if args is None else {"cmd": command, "args": args}
        return self.post(message)

    def wait_for_snapshot(self):
        """Waits until the title bar shows the version that the page's first get_snapshot brought."""
        return self.script(
            """
            const started = Date.now();
            (function poll() {
                const chip = document.querySelector('.titlebar-version');
                if (chip && chip.textContent.includes('v0.3.0')) return done(chip.textContent);
                if (Date.now() - started > 15000) return done(null);
                setTimeout(poll, 20);
            })();
            """
        )

    def wait_for_rest(self):
        """Waits until every animation and transition that ends has ended and the frame after it is drawn; the
        endless ones (a progress bar's stripes, a busy chip's dot) never end and are not waited for."""
        assert self.script(
            """
            const ending = () => document.getAnimations().filter(
                (animation) => animation.playState !== 'finished' && animation.effect.getComputedTiming().endTime !== Infinity);
            (async function settle() {
                for (let round = 0; round < 20; round++) {
                    const running = ending();
                    if (running.length === 0) {
                        requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
                        return;
                    }
                    await Promise.all(running.map((animation) => animation.finished.catch(() => null)));
                }
                done(false);
            })();
            """
        ), "the page never came to rest"

    def screenshot(self, name):
        """The whole screen as a person would see it, taken from the X server: the driver's own
        screenshot shows only the page, and hangs now and then under WebKit's shared-memory renderer."""
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        path = SCREENSHOTS / f"{name}.png"
        subprocess.run(["import", "-display", self.display, "-window", "root", str(path)], check=True, timeout=30)
        return path

    def quit(self):
        try:
            self.driver.quit()
        except Exception:
            # Ending the session closes the window, and with it the launcher, before the driver answers.
            self.driver.service.stop()
        # A driver that was stopped leaves its launcher running, and the launcher's window would take the next
        # test's key presses.
        if not wait_until(lambda: process_ended(self.pid), 10):
            end_process(self.pid, signal.SIGKILL)

    def window(self):
        """The X window of this launcher, by its process: another launcher's may still be on the display."""
        found = xdotool(self.display, "search", "--all", "--onlyvisible", "--pid", str(self.pid), "--name",
                        "^Kestrun Launcher$").split()
        assert len(found) == 1, f"the launcher's windows: {found}"
        return found[0]

    def point_at(self, selector, dx=0):
        """Real pointer motion onto the middle of the page's element, or dx pixels beside it."""
        x, y = self.driver.execute_script(
            "const box = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [Math.round(box.left + box.width / 2 + arguments[1]), Math.round(box.top + box.height / 2)];",
            selector,
            dx,
        )
        xdotool(self.display, "mousemove", "--window", self.window(), str(x), str(y))

    def start_install(self, tmp_path):
        """Starts installing Nimbus Raiders from a disc image of its own, through the core's command."""
        image = tmp_path / "Nimbus Raiders (USA).iso"
        image.write_bytes(b"\0" * 2048 * 16)
        assert "ok" in self.invoke("start_extract", {"game": "nr1", "iso": str(image)})


@pytest.fixture
def launcher(display, data_root, tmp_path):
    running = Launcher(display, data_root, tmp_path / "webdriver.log")
    yield running
    running.quit()


def launcher_pid(driver_pid, binary):
    """The launcher that the driver started."""
    for entry in os.listdir("/proc"):
        if entry.isdigit() and parent_of(entry) == driver_pid and os.path.realpath(f"/proc/{entry}/exe") == os.path.realpath(binary):
            return int(entry)
    raise AssertionError("the driver started no launcher")


def process_stat(pid):
    """The fields of /proc/<pid>/stat after the command's name, or None once the process is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return None


def parent_of(pid):
    fields = process_stat(pid)
    return int(fields[1]) if fields else None


def process_ended(pid):
    """Gone, or a zombie that only waits for its parent. Its first thread is a zombie as soon as it has ended, but
    the process lets go of its files (and the locks on its folders) only once its last thread has."""
    fields = process_stat(pid)
    if fields is None or fields[0] != "Z":
        return fields is None
    try:
        return os.listdir(f"/proc/{pid}/task") == [str(pid)]
    except OSError:
        return True


def end_process(pid, signal_number):
    """Sends the signal and waits until the process has ended: the next launcher would meet its locks, and its
    window would take the next test's key presses."""
    try:
        os.kill(pid, signal_number)
    except ProcessLookupError:
        return
    assert wait_until(lambda: process_ended(pid), 10), f"the launcher {pid} does not end"


def headless_answer(data_root, command, args):
    """The same command answered by the core without a window, for the same data folder."""
    request = json.dumps({"id": 1, "cmd": command, "args": args}) + "\n"
    environment = dict(os.environ, **data_environment(data_root))
    result = subprocess.run(
        [HEADLESS], input=request, capture_output=True, text=True, env=environment, timeout=60, check=True
    )
    for line in result.stdout.splitlines():
        answer = json.loads(line)
        if answer.pop("id", None) == 1:
            return answer
    raise AssertionError(f"the headless driver gave no answer: {result.stdout!r} {result.stderr!r}")
