"""The Debian package that `make package` builds: its fields, files and dependencies, and the launcher it
installs, started and updated by a player who may not write the program's folder.

The package goes onto this machine with dpkg and is purged again whatever the tests do; a package of that name
that is already installed is left alone and fails the tests that install."""

import json
import os
import pathlib
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import xml.etree.ElementTree as ElementTree

import pytest

from conftest import BUILD, HEADLESS, ROOT, process_stat, wait_until, xdotool
from update_test import FEED_PATH, PACKAGE_PATH, FeedServer, throwaway_keys

NAME = "kestrun-launcher"
IDENTIFIER = "com.kestrun.launcher"
DESCRIPTION = "Launcher for Kestrun: installs game data from your own disc image and starts the game"
PROGRAM = pathlib.Path("/usr/bin") / NAME
ICON_SIZES = {"32x32": 32, "128x128": 128, "256x256": 256, "512x512": 512}
PACKAGE_MANAGER_TEXT = (f"Could not install the update: {PROGRAM} cannot be changed by this user. A launcher "
                        "installed by the system's package manager is updated through the package manager.")


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, check=True, timeout=300, **options).stdout


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    """What `make package` makes, built by the same CPack configuration into a folder of its own."""
    output = tmp_path_factory.mktemp("package")
    run("cpack", "--config", str(BUILD / "CPackConfig.cmake"), "-B", str(output))
    architecture = run("dpkg", "--print-architecture").strip()
    made = output / f"{NAME}_0.3.0_{architecture}.deb"
    assert made.is_file(), sorted(path.name for path in output.iterdir())
    return made


@pytest.fixture(scope="module")
def unpacked(package, tmp_path_factory):
    folder = tmp_path_factory.mktemp("unpacked")
    run("dpkg-deb", "-x", str(package), str(folder))
    return folder


def installed_version():
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status} ${Version}", NAME], capture_output=True, text=True)
    return result.stdout if result.returncode == 0 and result.stdout.startswith("install ok installed") else None


def dpkg(*arguments):
    """dpkg once its lock is free: another program on the machine may be installing packages."""
    deadline = time.monotonic() + 300
    while True:
        result = subprocess.run(["dpkg", *arguments], capture_output=True, text=True, timeout=300)
        if result.returncode == 0 or "lock" not in result.stderr or time.monotonic() > deadline:
            assert result.returncode == 0, result.stderr
            return
        time.sleep(1)


@pytest.fixture(scope="module")
def installed(package):
    assert installed_version() is None, f"{NAME} is installed already: remove it with dpkg --purge {NAME} first"
    try:
        dpkg("-i", str(package))
        yield
    finally:
        if subprocess.run(["dpkg-query", "-W", NAME], capture_output=True).returncode == 0:
            dpkg("--purge", NAME)
    assert installed_version() is None and not PROGRAM.exists()


@pytest.fixture
def player_home():
    """A folder of its own for the player `nobody`: the test's own temporary folders are root's alone."""
    home = pathlib.Path(tempfile.mkdtemp(prefix="kestrun-player-"))
    os.chmod(home, 0o755)
    (home / "data").mkdir()
    os.chown(home / "data", 65534, 65534)
    yield home
    shutil.rmtree(home)


def as_player(home, command, **options):
    """The command run by `nobody`, who may not write /usr/bin, with the data folder and home in the folder."""
    environment = {"PATH": "/usr/bin:/bin", "HOME": str(home / "data"), "KESTRUN_DATA_ROOT": str(home / "data"),
                   "XDG_DATA_HOME": "", "XDG_CONFIG_HOME": str(home / "data" / "config"), **options.pop("env", {})}
    return subprocess.Popen(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", *command],
                            env=environment, **options)


def test_the_package_carries_the_launchers_identity_and_files(package, unpacked):
    fields = {name: run("dpkg-deb", "-f", str(package), name).strip()
              for name in ("Package", "Version", "Maintainer", "Description", "Section")}
    assert fields == {"Package": NAME, "Version": "0.3.0", "Maintainer": "Kestrun contributors",
                      "Description": DESCRIPTION, "Section": "games"}
    files = sorted(str(path.relative_to(unpacked)) for path in unpacked.rglob("*") if not path.is_dir())
    icons = [f"usr/share/icons/hicolor/{size}/apps/{IDENTIFIER}.png" for size in ICON_SIZES]
    assert files == sorted([f"usr/bin/{NAME}", f"usr/share/applications/{IDENTIFIER}.desktop",
                            f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml", *icons])
    assert os.stat(unpacked / "usr/bin" / NAME).st_mode & 0o777 == 0o755


def test_the_desktop_entry_validates_and_names_the_window_and_icon(unpacked):
    entry = unpacked / f"usr/share/applications/{IDENTIFIER}.desktop"
    run("desktop-file-validate", str(entry))
    keys = dict(line.split("=", 1) for line in entry.read_text().splitlines() if "=" in line)
    assert keys["Name"] == "Kestrun Launcher"
    assert keys["Comment"] == DESCRIPTION
    assert keys["Exec"] == NAME
    assert keys["Icon"] == IDENTIFIER
    assert keys["StartupWMClass"] == IDENTIFIER
    assert "Game" in keys["Categories"].split(";")


def test_the_icons_are_pngs_of_their_folders_size(unpacked):
    for folder, size in ICON_SIZES.items():
        header = (unpacked / f"usr/share/icons/hicolor/{folder}/apps/{IDENTIFIER}.png").read_bytes()[:24]
        assert header[:8] == b"\x89PNG\r\n\x1a\n", folder
        assert struct.unpack(">II", header[16:24]) == (size, size), folder


def test_the_metainfo_validates_and_describes_release_0_3_0(unpacked):
    metainfo = unpacked / f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml"
    run("appstreamcli", "validate", "--no-net", str(metainfo))
    component = ElementTree.parse(metainfo).getroot()
    assert component.get("type") == "desktop-application"
    assert component.findtext("id") == IDENTIFIER
    assert component.findtext("name") == "Kestrun Launcher"
    assert component.findtext("summary") == DESCRIPTION
    assert component.findtext("description/p") == DESCRIPTION + "."
    launchable = component.find("launchable")
    assert (launchable.get("type"), launchable.text) == ("desktop-id", f"{IDENTIFIER}.desktop")
    assert [release.get("version") for release in component.findall("releases/release")] == ["0.3.0"]


def package_of(library_path):
    """The installed package that owns the library file; Debian registers some under /lib, some under /usr/lib."""
    merged = library_path[4:] if library_path.startswith("/usr/") else "/usr" + library_path
    for path in (library_path, merged, os.path.realpath(library_path)):
        result = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
        if result.returncode == 0:
            return result.stdout.split(":", 1)[0]
    raise AssertionError(f"no package owns {library_path}")


def test_depends_names_the_package_of_every_library_the_program_links(package, unpacked):
    program = unpacked / "usr/bin" / NAME
    needed = [line.split()[1] for line in run("objdump", "-p", str(program)).splitlines()
              if line.strip().startswith("NEEDED")]
    assert "libwebkit2gtk-4.1.so.0" in needed and "libcurl.so.4" in needed, needed
    resolved = {}
    for line in run("ldd", str(program)).splitlines():
        name, arrow, rest = line.strip().partition(" => ")
        if arrow:
            resolved[name] = rest.split(" (")[0]
    depends = run("dpkg-deb", "-f", str(package), "Depends")
    named = {choice.split()[0] for item in depends.split(",") for choice in item.split("|")}
    for library in needed:
        assert library in resolved, f"{library} is not found: {resolved}"
        assert package_of(resolved[library]) in named, (library, depends)


def window_class(display, pid):
    """The WM_CLASS of the process's visible window once it has one, else None."""
    found = xdotool(display, "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", "^Kestrun Launcher$")
    for window in found.split():
        line = run("xprop", "-display", display, "-id", window, "WM_CLASS")
        return line.split(" = ", 1)[1].strip()
    return None


def group_alive(group):
    """Whether a process of the group still runs: an ended one that nobody reaps does not count."""
    for entry in pathlib.Path("/proc").iterdir():
        fields = process_stat(entry.name) if entry.name.isdigit() else None
        if fields and fields[0] != "Z" and int(fields[2]) == group:
            return True
    return False


def test_the_installed_launcher_opens_its_window_for_a_player(installed, display, player_home):
    errors = player_home / "launcher.err"
    with errors.open("w") as error_file:
        launcher = as_player(player_home, [str(PROGRAM)], env={"DISPLAY": display}, stdout=subprocess.DEVNULL,
                             stderr=error_file, start_new_session=True)
    try:
        shown = wait_until(lambda: window_class(display, launcher.pid) or launcher.poll() is not None, 60)
        assert shown == f'"{IDENTIFIER}", "{IDENTIFIER}"', errors.read_text()
    finally:
        # The window's web processes are in the launcher's process group; they end with it.
        try:
            os.killpg(launcher.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        launcher.wait(timeout=30)
        assert wait_until(lambda: not group_alive(launcher.pid), 30), "the launcher's processes did not end"


def test_an_update_of_the_installed_launcher_is_left_to_the_package_manager(installed, player_home):
    """The installed program looks for updates in the release feed, signed with the release key: no local feed
    can offer it one. The core without the window (the same install command the page calls) plays the installed
    launcher instead, aimed at a local feed and at the installed program as the file an install replaces."""
    server_folder = player_home / "server"
    server_folder.mkdir()
    server = FeedServer(server_folder)
    try:
        secret_key, public_key = throwaway_keys(player_home / "keys")
        new_program = player_home / "new" / NAME
        new_program.parent.mkdir()
        new_program.write_bytes(b"\x7fELF the new launcher")
        feed = player_home / "latest.json"
        run(str(ROOT / "scripts/sign-update"), "--key", str(secret_key), "--version", "0.4.0",
            "--url", server.base + PACKAGE_PATH, "--output", str(feed), str(new_program))
        server.serve({FEED_PATH: {"body": feed.read_text()}, PACKAGE_PATH: {"body_file": str(new_program)}})
        before = PROGRAM.read_bytes()
        requests = [{"await": "launcher://update-ready"}, {"id": 1, "cmd": "install_launcher_update", "args": {}}]
        # The build folder may lie where nobody may not go (a clone under /root): the player runs a copy.
        headless = player_home / HEADLESS.name
        shutil.copy2(HEADLESS, headless)
        driver = as_player(player_home, [str(headless), "--update-feed", server.base + FEED_PATH, "--update-key",
                                         public_key, "--ca-file", server.ca_file, "--update-target", str(PROGRAM)],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        output, errors = driver.communicate("".join(json.dumps(line) + "\n" for line in requests), timeout=120)
    finally:
        server.close()
    answers = [json.loads(line) for line in output.splitlines()]
    assert {"id": 1, "err": PACKAGE_MANAGER_TEXT} in answers, (answers, errors)
    assert server.requested() == [FEED_PATH, PACKAGE_PATH]
    assert PROGRAM.read_bytes() == before
    assert sorted(path.name for path in PROGRAM.parent.glob(f".{NAME}.update-*")) == []
