"""Cold start and idle memory of the launcher window, side by side with WebKit's MiniBrowser showing one
static page, each with WebKit's DMA-BUF renderer on (the default) and off.

Cold start: from the process start to the page's first call out — the launcher's first get_snapshot
over the bridge (the host's debug line), MiniBrowser's page fetching a beacon from a local server.
Idle memory: proportional set size (PSS) of the program and all its WebKit processes, 3 s after that.

Usage: python3 bench/window_start.py [build folder] [runs]"""

import os
import pathlib
import select
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from local_servers import RecordingServer, start_display  # noqa: E402

BUILD = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
MINIBROWSER = pathlib.Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
SETTLE_SECONDS = 3
TIMEOUT_SECONDS = 60


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def wait_for(process, ready):
    """Waits until ready() holds, reading the process's standard output (GLib's debug lines) meanwhile."""
    deadline = time.monotonic() + TIMEOUT_SECONDS
    buffered = b""
    while time.monotonic() < deadline:
        if ready(buffered):
            return time.monotonic()
        readable, _, _ = select.select([process.stdout], [], [], 0.005)
        if readable:
            chunk = os.read(process.stdout.fileno(), 65536)
            if not chunk and process.poll() is not None:
                break
            buffered += chunk
    raise RuntimeError(f"no first call within {TIMEOUT_SECONDS} s: {buffered[-2000:]!r}")


def measure(program, dmabuf, display, beacon, page):
    home = tempfile.mkdtemp(prefix="kestrun-bench-")
    environment = dict(os.environ, DISPLAY=display, HOME=home, XDG_DATA_HOME="",
                       KESTRUN_DATA_ROOT=os.path.join(home, "data"), G_MESSAGES_DEBUG="kestrun-host")
    environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
    # Set either way: the launcher picks a renderer itself only when the variable is absent.
    environment["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1" if dmabuf == "off" else "0"
    if program == "launcher":
        command = [str(BUILD / "kestrun-launcher")]
        ready = lambda output: b"bridge call get_snapshot" in output
    else:
        command = [str(MINIBROWSER), page.as_uri()]
        beacon.asked.clear()
        ready = lambda output: beacon.asked.is_set()
    started = time.monotonic()
    process = subprocess.Popen(command, env=environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        first_call = wait_for(process, ready)
        time.sleep(SETTLE_SECONDS)
        tree = descendants(process.pid)
        memory = sum(pss_kib(pid) for pid in tree)
        return (first_call - started) * 1000, memory / 1024, len(tree)
    finally:
        for pid in reversed(descendants(process.pid)):
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        process.wait()


def main():
    server, display = start_display()
    beacon = RecordingServer()
    page = pathlib.Path(tempfile.mkdtemp(prefix="kestrun-bench-page-")) / "page.html"
    page.write_text(
        "<!doctype html><html><head><title>One page</title></head>"
        "<body style='background:#0a0f1c;color:#eee'><h1>One static page</h1>"
        f"<script>fetch('{beacon.url}/loaded', {{mode: 'no-cors'}});</script></body></html>"
    )
    programs = ["launcher"] + (["MiniBrowser"] if MINIBROWSER.exists() else [])
    results = {(program, dmabuf): [] for program in programs for dmabuf in ("on", "off")}
    try:
        # Interleaved, so that a busy moment of the machine falls on every configuration alike.
        for _ in range(RUNS):
            for program, dmabuf in results:
                results[program, dmabuf].append(measure(program, dmabuf, display, beacon, page))
    finally:
        server.terminate()
        server.wait()
    print(f"{'program':<12} {'DMA-BUF':<8} {'first call ms (median, min-max)':<34} {'idle PSS MiB (median)':<22} processes")
    for (program, dmabuf), samples in results.items():
        starts = [sample[0] for sample in samples]
        memories = [sample[1] for sample in samples]
        spread = f"{statistics.median(starts):7.0f} ({min(starts):.0f}-{max(starts):.0f})"
        print(f"{program:<12} {dmabuf:<8} {spread:<34} {statistics.median(memories):<22.1f} {samples[0][2]}")


if __name__ == "__main__":
    main()
