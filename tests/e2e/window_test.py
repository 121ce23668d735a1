"""The real launcher window under Xvfb, driven by WebKitWebDriver: the page, the bridge, the policy."""

import os
import re
import subprocess

import pytest
from selenium.common.exceptions import WebDriverException

from conftest import LAUNCHER, ROOT, Launcher, choose_mock_build, headless_answer, process_ended, wait_until


def test_page_shows_the_snapshot_that_the_core_answers(launcher, data_root):
    assert "v0.3.0" in launcher.wait_for_snapshot()
    from_page = launcher.invoke("get_snapshot", {})
    launcher.screenshot("snapshot")
    # Once the window has gone: the core without one refuses a data folder that a launcher holds.
    launcher.quit()
    assert from_page == headless_answer(data_root, "get_snapshot", {})
    assert from_page["ok"]["data_root"] == str(data_root)


def test_window_opens_centred_at_its_size_and_keeps_its_minimum(launcher):
    launcher.wait_for_snapshot()
    # The screen is 1280 x 800: a 1180 x 740 window in its middle stands at (50, 30).
    assert launcher.driver.get_window_rect() == {"x": 50, "y": 30, "width": 1180, "height": 740}
    launcher.driver.set_window_rect(width=800, height=500)
    shrunk = launcher.driver.get_window_rect()
    assert (shrunk["width"], shrunk["height"]) == (1000, 640)


def test_window_is_main_titled_undecorated_and_carries_its_icon(launcher):
    launcher.wait_for_snapshot()
    properties = window_properties(launcher.display, "_NET_WM_NAME", "WM_WINDOW_ROLE", "_MOTIF_WM_HINTS", "WM_CLASS")
    assert properties["_NET_WM_NAME"] == '"Kestrun Launcher"'
    # The desktop entry's StartupWMClass: the desktop finds the launcher's icon by it.
    assert properties["WM_CLASS"] == '"com.kestrun.launcher", "com.kestrun.launcher"'
    assert properties["WM_WINDOW_ROLE"] == '"main"'
    # Motif hints: the decorations field (second) is set (flag 0x2) to none (0x0).
    assert properties["_MOTIF_WM_HINTS"].split(", ")[:3] == ["0x2", "0x0", "0x0"]
    icon = window_properties(launcher.display, "_NET_WM_ICON")["_NET_WM_ICON"]
    assert icon.startswith("Icon (32 x 32):")


@pytest.mark.parametrize(
    "message, refusal",
    [
        ({"cmd": "get_Snapshot", "args": {}}, "Command get_Snapshot not found"),
        ({"cmd": "get_snapshot ", "args": {}}, "Command get_snapshot  not found"),
        ({"cmd": "", "args": {}}, "Command  not found"),
        ({"cmd": "game_status", "args": {}}, "command game_status missing required key game"),
        ({"cmd": "game_status"}, "command game_status missing required key game"),
        ({"cmd": "game_status", "args": [1]}, "command game_status missing required key game"),
        ({"cmd": "set_ntsc_only", "args": {"value": None}}, "invalid args `value` for command `set_ntsc_only`: "),
        ({"cmd": "set_ntsc_only", "args": {"value": "true"}}, "invalid args `value` for command `set_ntsc_only`: "),
    ],
)
def test_bridge_refuses_with_the_hosts_texts(launcher, message, refusal):
    answer = launcher.post(message)
    assert "err" in answer, answer
    if refusal.endswith(": "):
        assert answer["err"].startswith(refusal)
    else:
        assert answer["err"] == refusal


@pytest.mark.parametrize(
    "message",
    [{"host": "set_title"}, {"host": "open"}, {"host": 1}, {"nothing": True}, "get_snapshot", None],
)
def test_the_page_reaches_no_other_host_operation(launcher, message):
    assert "err" in launcher.post(message)


def test_window_operations_answer_null(launcher):
    launcher.wait_for_snapshot()
    for operation in ["start_drag", "toggle_maximize", "toggle_maximize"]:
        assert launcher.post({"host": operation}) == {"ok": None}


def test_every_call_gets_one_answer_in_any_order(launcher):
    answers = launcher.script(
        """
        const bridge = window.webkit.messageHandlers.kestrun;
        const calls = [];
        for (let i = 0; i < 40; i++) {
            const message = i % 2 ? {cmd: 'get_snapshot', args: {}} : {cmd: 'nope' + i, args: {}};
            calls.push(bridge.postMessage(message).then(v => 'ok:' + v.launcher_version, e => 'err:' + e.message));
        }
        Promise.all(calls).then(done);
        """
    )
    assert answers == [f"err:Command nope{i} not found" if i % 2 == 0 else "ok:0.3.0" for i in range(40)]


def test_policy_refuses_scripts_frames_and_images_of_another_origin(launcher, foreign):
    launcher.wait_for_snapshot()
    outcome = launcher.script(
        """
        const foreign = arguments[0];
        const settle = (element) => new Promise(resolve => {
            element.onload = () => resolve('loaded');
            element.onerror = () => resolve('refused');
            setTimeout(() => resolve('refused'), 1500);
        });
        const script = document.createElement('script');
        script.src = foreign + '/evil.js';
        const image = document.createElement('img');
        image.src = foreign + '/evil.png';
        const frame = document.createElement('iframe');
        frame.src = foreign + '/frame.html';
        const inline = document.createElement('script');
        inline.textContent = 'window.__inline_script_ran = true;';
        document.body.append(script, image, frame, inline);
        let evaluated = 'refused';
        try { window.eval('1'); evaluated = 'ran'; } catch (error) {}
        Promise.all([settle(script), settle(image), fetch(foreign + '/data').then(() => 'loaded', () => 'refused')])
            .then(([script_load, image_load, fetch_load]) => done({
                script_load, image_load, fetch_load, evaluated,
                foreign_script_ran: window.__foreign_script_ran === true,
                inline_script_ran: window.__inline_script_ran === true,
            }));
        """,
        foreign.url,
    )
    assert outcome == {
        "script_load": "refused",
        "image_load": "refused",
        "fetch_load": "refused",
        "evaluated": "refused",
        "foreign_script_ran": False,
        "inline_script_ran": False,
    }
    assert foreign.requests == []


def test_policy_allows_inline_styles_and_data_and_blob_images(launcher):
    launcher.wait_for_snapshot()
    outcome = launcher.script(
        """
        const pixel = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
        const load = (src) => new Promise(resolve => {
            const image = new Image();
            image.onload = () => resolve('loaded');
            image.onerror = () => resolve('refused');
            image.src = src;
        });
        const box = document.createElement('div');
        box.setAttribute('style', 'width: 37px');
        document.body.append(box);
        const bytes = Uint8Array.from(atob(pixel.split(',')[1]), c => c.charCodeAt(0));
        const blob = new Blob([bytes], {type: 'image/png'});
        Promise.all([load(pixel), load(URL.createObjectURL(blob))]).then(([data_image, blob_image]) =>
            done({data_image, blob_image, styled_width: box.getBoundingClientRect().width}));
        """
    )
    assert outcome == {"data_image": "loaded", "blob_image": "loaded", "styled_width": 37}


def test_the_view_never_leaves_the_page(launcher, foreign):
    launcher.wait_for_snapshot()
    launcher.script(
        """
        const foreign = arguments[0];
        const link = document.createElement('a');
        link.href = foreign + '/link';
        link.target = '_blank';
        document.body.append(link);
        link.click();
        window.open(foreign + '/popup');
        location.href = foreign + '/away';
        setTimeout(() => done(), 1500);
        """,
        foreign.url,
    )
    assert launcher.driver.current_url == "kestrun://app/"
    assert len(launcher.driver.window_handles) == 1
    assert foreign.requests == []
    # The page is the same one, still answered by the bridge.
    assert launcher.invoke("get_snapshot", {})["ok"]["launcher_version"] == "0.3.0"


def test_content_types_let_the_page_load_its_modules_and_assets(launcher):
    launcher.wait_for_snapshot()
    types = launcher.script(
        """
        const elements = document.querySelectorAll('script[src], link[href]');
        const paths = ['/', ...[...elements].map(element => new URL(element.src || element.href).pathname)];
        Promise.all(paths.map(path => fetch(path).then(r => [path, r.status, r.headers.get('content-type'),
                                                               r.headers.get('content-security-policy')])))
            .then(done);
        """
    )
    by_path = {path: (status, content_type, policy) for path, status, content_type, policy in types}
    assert by_path["/"][0:2] == (200, "text/html; charset=utf-8")
    assert by_path["/"][2].startswith("default-src 'self'; img-src 'self' asset: data: blob:; ")
    scripts_built = list((ROOT / "frontend" / "dist").rglob("*.js"))
    assert scripts_built and by_path["/"][2].count("'sha256-") == len(scripts_built)
    scripts = [path for path in by_path if path.endswith(".js")]
    assert scripts and all(by_path[path][1].startswith("text/javascript") for path in scripts)
    assert all(by_path[path][2] is None for path in by_path if path != "/")
    missing = launcher.script("fetch('/no-such-file.js').then(r => done(r.status));")
    assert missing == 404


def test_close_from_the_title_bar_ends_the_launcher(launcher):
    launcher.wait_for_snapshot()
    try:
        launcher.driver.execute_script("window.webkit.messageHandlers.kestrun.postMessage({host: 'close'});")
    except WebDriverException:
        pass  # the window may already be gone when the driver asks for the script's result
    assert wait_until(lambda: process_ended(launcher.pid), 10)


def test_closing_during_an_extraction_stops_the_extractor(display, data_root, tmp_path, monkeypatch):
    choose_mock_build(data_root)
    image = tmp_path / "disc.iso"
    image.write_bytes(b"\0" * 65536)
    # Slow enough that the extraction is still running when the window closes.
    monkeypatch.setenv("MOCK_EXTRACTOR_STEP_SECONDS", "1")
    launcher = Launcher(display, data_root, tmp_path / "webdriver.log")
    launcher.wait_for_snapshot()
    assert launcher.invoke("start_extract", {"game": "nr1", "iso": str(image)}) == {"ok": 1}
    try:
        launcher.driver.execute_script("window.webkit.messageHandlers.kestrun.postMessage({host: 'close'});")
    except WebDriverException:
        pass
    assert wait_until(lambda: process_ended(launcher.pid), 15)
    launcher.quit()
    assert not [entry for entry in os.listdir("/proc") if entry.isdigit() and "kestrun-extract" in command_line(entry)]
    assert not (data_root / "games" / "nr1" / "data.staging").exists()


def test_without_a_display_the_launcher_ends_with_status_101(data_root):
    environment = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    environment["KESTRUN_DATA_ROOT"] = str(data_root)
    result = subprocess.run([LAUNCHER], env=environment, capture_output=True, text=True, timeout=30)
    assert result.returncode == 101
    assert result.stderr.startswith("error while running the Kestrun launcher: ")


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as file:
            return file.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def window_properties(display, *names):
    """The window's X properties as xprop prints them, by name."""
    result = subprocess.run(
        ["xprop", "-display", display, "-notype", "-name", "Kestrun Launcher", *names],
        capture_output=True, text=True, check=True, timeout=10,
    )
    properties = {}
    for line in result.stdout.splitlines():
        name, _, value = line.partition(" = ")
        if value:
            properties[name.strip()] = value.strip()
    return properties



def test_the_native_adapter_and_first_fonts_are_preloaded_and_served_once(display, data_root, tmp_path, monkeypatch):
    # The host names each file it serves on its debug channel, which the driver writes to its log.
    monkeypatch.setenv("G_MESSAGES_DEBUG", "kestrun-host")
    log = tmp_path / "webdriver.log"
    launcher = Launcher(display, data_root, log)
    try:
        launcher.wait_for_snapshot()
        link = launcher.script("fetch('/').then(r => done(r.headers.get('link')));")
    finally:
        launcher.quit()
    assets = ROOT / "frontend" / "dist" / "assets"
    [adapter] = [path.name for path in assets.glob("native-*.js")]
    assert link == f"</assets/{adapter}>; rel=modulepreload"
    fonts = [font.name for pattern in ("russo-one-latin-400-normal-*", "exo-2-latin-wght-normal-*") for font in assets.glob(pattern)]
    assert len(fonts) == 2
    served = re.findall(r"scheme serves (\S+),", log.read_text())
    # A preload that the page's own request does not take up has the file served twice.
    for name in [adapter, *fonts]:
        assert served.count(f"/assets/{name}") == 1, (name, served)
