"""Cold start and idle memory of the launcher window, side by side with WebKit's MiniBrowser showing one
static page: both with WebKit's DMA-BUF renderer on, both with it off, and each in its own default (the
launcher picks a renderer itself when the variable is absent; MiniBrowser takes WebKit's).

Start, two ways, from the process start:
- first call: the page's first call out: the launcher's first get_snapshot over the bridge (the host's
  debug line), MiniBrowser's page fetching a beacon from a local server;
- on screen: the first frame of the X screen that equals the frame at rest, that is, the core's snapshot
  drawn in the launcher's page, the static page drawn in MiniBrowser. Reading the whole screen takes
  about 20 ms, which sets the resolution and costs both programs alike. Both run without GTK's
  animations, so the page is asked to reduce motion and an entrance animation does not count.
Idle memory, 3 s after the first call: RSS, PSS and anonymous memory of the program and all its WebKit
processes. PSS shares pages between the processes that map them, so it moves with whatever else runs on
the machine; RSS and anonymous memory do not.
The launcher's rows also show where its start goes: when the page's files were served from memory (and
how long their brotli decoding took), and when the page asked for the snapshot.

Each run starts only after every process of the run before has ended. Run as root, the benchmark runs in
a network namespace of its own that has only the loopback device, so nothing reaches the network.

Usage: python3 bench/window_start.py [build folder] [runs]"""

import ctypes
import hashlib
import os
import pathlib
import re
import select
import shutil
import signal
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
RENDERERS = ("on", "off", "default")
SETTLE_SECONDS = 3
# The frame at rest must have stayed this long, or the program counts as still drawing.
AT_REST_SECONDS = 1
FRAME_INTERVAL_SECONDS = 0.01
TIMEOUT_SECONDS = 60
TREE_END_SECONDS = 10
# MiniBrowser's window sits at the top left; its tool bar shows the load's progress until half a second
# after the load, which is not the page. The launcher's window is all page.
MINIBROWSER_TOOLBAR_ROWS = 40
OWN_NETWORK_MARK = "KESTRUN_BENCH_OWN_NETWORK"
PR_SET_CHILD_SUBREAPER = 36
GLIB_STAMP = re.compile(rb"DEBUG: (\d\d):(\d\d):(\d\d\.\d+): ")
SERVED = re.compile(rb"scheme serves (\S+), \d+ bytes, inflated in (\d+) us")
# The launcher's start, step by step: (label, first line that marks it).
MILESTONES = [
    ("index.html served", rb"scheme serves /index.html"),
    ("entry script served", rb"scheme serves /assets/index-\S+\.js"),
    ("native adapter served", rb"scheme serves /assets/native-"),
    ("text font served", rb"scheme serves /assets/exo-2-latin-wght-normal-"),
    ("get_snapshot asked", rb"bridge call get_snapshot"),
]


def in_own_network():
    """Runs this script again inside a network namespace with only a loopback device, when root may."""
    if os.environ.get(OWN_NETWORK_MARK) or os.geteuid() != 0 or not shutil.which("unshare"):
        return bool(os.environ.get(OWN_NETWORK_MARK))
    environment = dict(os.environ, **{OWN_NETWORK_MARK: "1"})
    command = ["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", sys.executable, *sys.argv]
    os.execvpe("unshare", command, environment)


class Screen:
    """Reads the whole X screen through Xlib, for a digest of what it shows."""

    class Image(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                    ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

    def __init__(self, display):
        self.xlib = ctypes.CDLL("libX11.so.6")
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XGetImage.restype = ctypes.POINTER(Screen.Image)
        self.xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.xlib.XFree.argtypes = [ctypes.c_void_p]
        for name in ("XDefaultRootWindow", "XDisplayWidth", "XDisplayHeight"):
            getattr(self.xlib, name).argtypes = [ctypes.c_void_p] + ([] if name == "XDefaultRootWindow" else [ctypes.c_int])
        self.xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.connection = self.xlib.XOpenDisplay(display.encode())
        if not self.connection:
            raise RuntimeError(f"cannot open display {display}")
        self.root = self.xlib.XDefaultRootWindow(self.connection)
        self.size = (self.xlib.XDisplayWidth(self.connection, 0), self.xlib.XDisplayHeight(self.connection, 0))

    def digest(self, top):
        """A digest of the screen below row top."""
        z_pixmap, all_planes = 2, 0xFFFFFFFF
        width, height = self.size
        image = self.xlib.XGetImage(self.connection, self.root, 0, top, width, height - top, all_planes, z_pixmap)
        try:
            pixels = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
            return hashlib.blake2b(pixels, digest_size=16).digest()
        finally:
            self.xlib.XFree(image.contents.data)
            self.xlib.XFree(image)


def seconds_of_day(epoch_seconds):
    local = time.localtime(epoch_seconds)
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + epoch_seconds % 1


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


def memory_kib(pid):
    """RSS, PSS and anonymous memory of one process in KiB; zeros once it is gone."""
    fields = {"Rss:": 0, "Pss:": 0, "Anonymous:": 0}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                name, *rest = line.split()
                if name in fields:
                    fields[name] = int(rest[0])
    except OSError:
        pass
    return list(fields.values())


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def end_tree(process):
    """Ends the program and waits until each of its processes is gone; WebKit's helpers end by themselves
    once their program has, and this process adopts them meanwhile, so it reaps them too."""
    tree = descendants(process.pid)
    process.terminate()
    process.wait()
    deadline = time.monotonic() + TREE_END_SECONDS
    while any(alive(pid) for pid in tree) and time.monotonic() < deadline:
        reap_orphans()
        time.sleep(0.01)
    stragglers = [pid for pid in tree if alive(pid)]
    for pid in stragglers:
        os.kill(pid, signal.SIGKILL)
    while any(alive(pid) for pid in stragglers):
        reap_orphans()
        time.sleep(0.01)
    reap_orphans()
    return len(stragglers)


def reap_orphans():
    try:
        while os.waitpid(-1, os.WNOHANG)[0] > 0:
            pass
    except ChildProcessError:
        pass


class Run:
    """One start of one program: the lines it printed and the screen's frames, each with its time in ms."""

    def __init__(self, process, started, screen, page_top):
        self.process, self.started, self.screen, self.page_top = process, started, screen, page_top
        self.started_on_clock = seconds_of_day(time.time() - (time.monotonic() - started))
        self.output, self.lines, self.frames = b"", [], []

    def now(self):
        return (time.monotonic() - self.started) * 1000

    def watch(self, until):
        """Reads lines and frames until until() holds; raises when it does not within the time limit."""
        deadline = time.monotonic() + TIMEOUT_SECONDS
        next_frame = 0.0
        while not until():
            if time.monotonic() > deadline:
                raise RuntimeError(f"no first call within {TIMEOUT_SECONDS} s: {self.output[-2000:]!r}")
            if time.monotonic() >= next_frame:
                self.note_frame()
                next_frame = time.monotonic() + FRAME_INTERVAL_SECONDS
            readable, _, _ = select.select([self.process.stdout], [], [], FRAME_INTERVAL_SECONDS / 2)
            if readable:
                self.read_lines()

    def read_lines(self):
        chunk = os.read(self.process.stdout.fileno(), 65536)
        at = self.now()
        self.output += chunk
        self.lines.extend((self.stamped(line, at), line) for line in chunk.splitlines())

    def stamped(self, line, read_at):
        """When GLib wrote the line, by its own time stamp: reading comes later, after a frame perhaps."""
        stamp = GLIB_STAMP.search(line)
        if not stamp:
            return read_at
        hours, minutes, seconds = stamp.groups()
        written = int(hours) * 3600 + int(minutes) * 60 + float(seconds)
        return ((written - self.started_on_clock) % 86400) * 1000

    def note_frame(self):
        # The frame is what the screen showed when it was asked for, not when its pixels had arrived.
        at = self.now()
        digest = self.screen.digest(self.page_top)
        if not self.frames or self.frames[-1][1] != digest:
            self.frames.append((at, digest))

    def line_at(self, pattern):
        return next((at for at, line in self.lines if re.search(pattern, line)), None)

    def at_rest(self):
        """When the screen began to show its last frame, or None when that frame is too recent."""
        if not self.frames or self.now() - self.frames[-1][0] < AT_REST_SECONDS * 1000:
            return None
        return self.frames[-1][0]


def environment_for(renderer, display, home):
    environment = dict(os.environ, DISPLAY=display, HOME=home, XDG_DATA_HOME="", XDG_CONFIG_HOME="",
                       KESTRUN_DATA_ROOT=os.path.join(home, "data"), G_MESSAGES_DEBUG="kestrun-host")
    for name in ("DBUS_SESSION_BUS_ADDRESS", "WEBKIT_DISABLE_DMABUF_RENDERER", OWN_NETWORK_MARK):
        environment.pop(name, None)
    if renderer != "default":
        environment["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1" if renderer == "off" else "0"
    # A blinking text cursor would keep the screen from ever coming to rest, and an entrance animation
    # would count as drawing: without GTK's animations WebKit tells the page to reduce motion.
    settings = pathlib.Path(home) / ".config" / "gtk-3.0"
    settings.mkdir(parents=True)
    (settings / "settings.ini").write_text("[Settings]\ngtk-cursor-blink = false\ngtk-enable-animations = false\n")
    return environment


def measure(program, renderer, display, screen, beacon, page):
    home = tempfile.mkdtemp(prefix="kestrun-bench-")
    if program == "launcher":
        command = [str(BUILD / "kestrun-launcher")]
    else:
        command = [str(MINIBROWSER), page.as_uri()]
        beacon.asked.clear()
    started = time.monotonic()
    process = subprocess.Popen(command, env=environment_for(renderer, display, home), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    run = Run(process, started, screen, 0 if program == "launcher" else MINIBROWSER_TOOLBAR_ROWS)
    try:
        if program == "launcher":
            run.watch(lambda: run.line_at(rb"bridge call get_snapshot") is not None)
            first_call = run.line_at(rb"bridge call get_snapshot")
        else:
            run.watch(beacon.asked.is_set)
            first_call = (beacon.asked_at - started) * 1000
        settle_end = time.monotonic() + SETTLE_SECONDS
        run.watch(lambda: time.monotonic() >= settle_end)
        tree = descendants(process.pid)
        memory = [sum(values) / 1024 for values in zip(*(memory_kib(pid) for pid in tree))]
        sample = {"first call": first_call, "on screen": run.at_rest(), "rss": memory[0], "pss": memory[1],
                  "anonymous": memory[2], "processes": len(tree)}
        if program == "launcher":
            sample.update(launcher_steps(run))
        return sample
    finally:
        if end_tree(process):
            print(f"{program} {renderer}: some WebKit processes had to be killed", file=sys.stderr)
        shutil.rmtree(home, ignore_errors=True)


def launcher_steps(run):
    steps = {label: run.line_at(pattern) for label, pattern in MILESTONES}
    first_call = steps["get_snapshot asked"]
    decoding = [(at, int(match.group(2))) for at, line in run.lines if (match := SERVED.search(line))]
    steps["brotli decoding ms"] = sum(us for at, us in decoding if at <= first_call) / 1000
    return steps


def median_and_spread(values):
    present = [value for value in values if value is not None]
    if not present:
        return "-"
    missing = len(values) - len(present)
    text = f"{statistics.median(present):7.1f} ({min(present):.0f}-{max(present):.0f})"
    return text + (f" [{missing} never at rest]" if missing else "")


def median(samples, key):
    present = [sample[key] for sample in samples if sample[key] is not None]
    return statistics.median(present) if present else None


def report(results):
    measures = ["first call", "on screen", "rss", "pss", "anonymous"]
    print("Start in ms, memory in MiB: median (min-max) of", RUNS, "runs")
    print(f"{'program':<12} {'renderer':<9} " + " ".join(f"{name:<22}" for name in measures) + " processes")
    for (program, renderer), samples in results.items():
        cells = " ".join(f"{median_and_spread([s[name] for s in samples]):<22}" for name in measures)
        print(f"{program:<12} {renderer:<9} {cells} {samples[0]['processes']}")
    if ("MiniBrowser", "on") in results:
        print("\nLauncher / MiniBrowser (ratio of medians)")
        print(f"{'renderer':<22} " + " ".join(f"{name:<11}" for name in measures))
        for renderer in RENDERERS:
            ratios = []
            for name in measures:
                ours, theirs = median(results["launcher", renderer], name), median(results["MiniBrowser", renderer], name)
                ratios.append(f"{ours / theirs:.2f}x" if ours and theirs else "-")
            label = "each its default" if renderer == "default" else f"both DMA-BUF {renderer}"
            print(f"{label:<22} " + " ".join(f"{ratio:<11}" for ratio in ratios))
    print("\nWhere the launcher's start goes (ms from the process start)")
    for renderer in RENDERERS:
        samples = results["launcher", renderer]
        print(f"  renderer {renderer}")
        for label in [label for label, _ in MILESTONES] + ["on screen", "brotli decoding ms"]:
            print(f"    {label:<24} {median_and_spread([s[label] for s in samples])}")


def main():
    isolated = in_own_network()
    print("network: " + ("a namespace of its own, loopback only" if isolated else "the machine's (not run as root)"))
    ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    server, display = start_display()
    beacon = RecordingServer()
    page = pathlib.Path(tempfile.mkdtemp(prefix="kestrun-bench-page-")) / "page.html"
    page.write_text(
        "<!doctype html><html><head><title>One page</title></head>"
        "<body style='background:#0a0f1c;color:#eee'><h1>One static page</h1>"
        f"<script>fetch('{beacon.url}/loaded', {{mode: 'no-cors'}});</script></body></html>"
    )
    programs = ["launcher"] + (["MiniBrowser"] if MINIBROWSER.exists() else [])
    results = {(program, renderer): [] for renderer in RENDERERS for program in programs}
    try:
        screen = Screen(display)
        # Interleaved, so that a busy moment of the machine falls on every configuration alike.
        for _ in range(RUNS):
            for program, renderer in results:
                results[program, renderer].append(measure(program, renderer, display, screen, beacon, page))
    finally:
        beacon.close()
        server.terminate()
        server.wait()
    report(results)


if __name__ == "__main__":
    main()
