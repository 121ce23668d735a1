"""The real launcher updates itself: version A, started from a folder of its own, finds version B in a
signed feed on a local HTTPS server, shows the banner, installs B over itself when asked and restarts as B.

Both versions are test builds of this tree that differ only in their version number; they have the feed,
the key and the server's certificate authority baked in (cmake/built_in_settings.cmake)."""

import base64
import json
import os
import pathlib
import signal
import subprocess
import time

import pytest

from conftest import BUILD, ROOT, SCREENSHOTS, Launcher, end_process, wait_until

FEED_PATH = "/launcher/updater/latest.json"
PACKAGE_PATH = "/downloads/kestrun-launcher"
UPDATE_BUILD = BUILD / "e2e-update"


class FeedServer:
    """tests/support/https_server.py with a throwaway certificate authority, answering from routes.json."""

    def __init__(self, folder):
        self.folder = folder
        self.process = subprocess.Popen(
            ["/usr/bin/python3", str(ROOT / "tests/support/https_server.py"), str(folder)],
            stdout=subprocess.PIPE, text=True,
        )
        ready = json.loads(self.process.stdout.readline())
        self.base = f"https://127.0.0.1:{ready['port']}"
        self.ca_file = ready["ca_file"]

    def serve(self, routes):
        staged = self.folder / "routes.json.tmp"
        staged.write_text(json.dumps(routes))
        staged.rename(self.folder / "routes.json")

    def requested(self):
        log = self.folder / "requests.jsonl"
        return [json.loads(line)["path"] for line in log.read_text().splitlines()] if log.exists() else []

    def close(self):
        self.process.terminate()
        self.process.wait()


@pytest.fixture
def feed_server(tmp_path):
    folder = tmp_path / "server"
    folder.mkdir()
    server = FeedServer(folder)
    yield server
    server.close()


def throwaway_keys(folder):
    folder.mkdir()
    subprocess.run(["minisign", "-G", "-W", "-p", folder / "minisign.pub", "-s", folder / "minisign.key"],
                   check=True, capture_output=True)
    return folder / "minisign.key", base64.b64encode((folder / "minisign.pub").read_bytes()).decode()


def build_launcher(version, flags, copy_to):
    """One test build; the build folder is kept, so a later build recompiles only the changed settings."""
    subprocess.run(["cmake", "-S", ROOT, "-B", UPDATE_BUILD, "-G", "Ninja", "-DKESTRUN_WITH_TESTS=OFF",
                    "-DKESTRUN_WITH_BENCH=OFF", f"-DKESTRUN_VERSION={version}",
                    "-DKESTRUN_BUILT_IN_FLAGS=" + ";".join(flags)], check=True, capture_output=True)
    subprocess.run(["ninja", "-C", UPDATE_BUILD, "-j4", "kestrun-launcher"], check=True, capture_output=True)
    copy_to.parent.mkdir(parents=True, exist_ok=True)
    copy_to.write_bytes((UPDATE_BUILD / "kestrun-launcher").read_bytes())
    copy_to.chmod(0o755)
    return copy_to


def processes_running(program):
    """The ids of the processes whose program file is this one (a replaced file reads " (deleted)")."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if os.readlink(entry / "exe") == str(program):
                    found.append(int(entry.name))
            except OSError:
                pass
    return found


# Two builds of the whole program, the first from nothing in a fresh clone, beside the other suites' builds.
@pytest.mark.timeout(1800)
def test_the_launcher_installs_a_newer_version_of_itself_and_restarts_as_it(display, data_root, tmp_path,
                                                                              feed_server):
    secret_key, public_key = throwaway_keys(tmp_path / "keys")
    flags = ["--update-feed", feed_server.base + FEED_PATH, "--update-key", public_key,
             "--ca-file", feed_server.ca_file]
    program = build_launcher("0.3.0", flags, tmp_path / "app" / "kestrun-launcher")
    new_version = build_launcher("0.4.0", flags, tmp_path / "published" / "kestrun-launcher")
    feed = tmp_path / "latest.json"
    subprocess.run([ROOT / "scripts/sign-update", "--key", secret_key, "--version", "0.4.0",
                    "--url", feed_server.base + PACKAGE_PATH, "--output", feed, new_version],
                   check=True, capture_output=True)
    feed_server.serve({FEED_PATH: {"body": feed.read_text()}, PACKAGE_PATH: {"body_file": str(new_version)}})

    launcher = Launcher(display, data_root, tmp_path / "webdriver.log", binary=program)
    restarted = []
    try:
        # The check runs 5 seconds after the start; the banner follows the event's fresh snapshot.
        banner = launcher.script(
            """
            const started = Date.now();
            (function poll() {
                const banner = document.querySelector('.update-banner');
                if (banner) return done(banner.textContent);
                if (Date.now() - started > 30000) return done(null);
                setTimeout(poll, 50);
            })();
            """
        )
        assert banner and "Launcher v0.4.0 is ready." in banner
        assert "Restart to update" in banner
        launcher.screenshot("update-banner")
        [old_process] = processes_running(program)

        # Pressed just after the script has answered: the process ends with the restart, and the driver
        # with it.
        launcher.script(
            "const button = [...document.querySelectorAll('.update-banner button')]"
            ".find(b => b.textContent === 'Restart to update');"
            "setTimeout(() => button.click(), 200); done(true);"
        )
        restarted = wait_until(lambda: [pid for pid in processes_running(program) if pid != old_process], 20)
        assert len(restarted) == 1, "the new version did not start"
        assert not pathlib.Path(f"/proc/{old_process}").exists() or \
            wait_until(lambda: not pathlib.Path(f"/proc/{old_process}").exists(), 10)
        assert program.read_bytes() == new_version.read_bytes()
        assert os.stat(program).st_mode & 0o777 == 0o755

        # The new process checks the feed 5 seconds after its start. Were it still 0.3.0 it would download
        # the package again; as 0.4.0 it finds nothing newer and asks for nothing more.
        assert wait_until(lambda: feed_server.requested().count(FEED_PATH) == 2, 30), feed_server.requested()
        time.sleep(1)
        assert feed_server.requested() == [FEED_PATH, PACKAGE_PATH, FEED_PATH]
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-display", display, "-window", "root", SCREENSHOTS / "updated.png"], check=True)
    finally:
        for pid in restarted:
            end_process(pid, signal.SIGTERM)
        launcher.quit()
