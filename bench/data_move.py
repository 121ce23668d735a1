"""Moving a large data folder onto another file system and back: onto /dev/shm (memory, so that the launcher's own
work shows rather than a disk's) and home again onto the disk of the system's temporary folder. With a baseline
build folder (another checkout built the same way), its kestrun-headless moves the same folder in the same round,
side by side, and the ratios are this build's time over the baseline's: below 1 this build was faster.

The folder is shaped like a player's: a build of a few thousand files and installed game data of many more, most
of them small and a few large, 30,000 files and about 480 MiB in all. Each run is a whole process, start to end:
the set-up step, the move (copy, then removal of the old folder) and the exit. Written data of the run before is
flushed first, so that no run pays for another's writeback. Each run is timed twice: to the launcher's answer, and
to the moment its copies are on disk (the run, then sync), which is what a power cut tests: a move that answers
before its copies are written has only put off that cost. The two builds take turns going first.

Usage: python3 bench/data_move.py [build folder] [baseline build folder] [runs]"""

import json
import os
import pathlib
import random
import sys
import tempfile

from side_by_side import builds_from_arguments, print_medians, timed_run

BUILD_FILES = 3000
DATA_FILES = 27000
LARGE_EVERY = 100
LARGE_SIZE = 1 << 20
SMALL_SIZES = (256, 16384)


def write_player_data(root):
    rng = random.Random(7)
    block = rng.randbytes(LARGE_SIZE)
    places = [(root / "versions/official/nr1-1.0/assets", BUILD_FILES), (root / "games/nr1/data", DATA_FILES)]
    for folder, count in places:
        for index in range(count):
            path = folder / f"area{index % 30:02}" / f"kind{index % 7}" / f"file{index:05}.bin"
            path.parent.mkdir(parents=True, exist_ok=True)
            size = LARGE_SIZE if index % LARGE_EVERY == 0 else rng.randint(*SMALL_SIZES)
            path.write_bytes(block[:size])
    (root / "logs").mkdir(parents=True, exist_ok=True)
    (root / "logs/extract-nr1-1.log").write_text("log")
    (root / "settings").mkdir(parents=True, exist_ok=True)
    (root / "settings/launcher.json").write_text('{"ntsc_only":true}')


def move(headless, home, target):
    """Seconds of one whole run that moves the data folder to the target: to its answer, and to its data on disk."""
    request = json.dumps({"id": 1, "cmd": "move_data_root", "args": {"target": str(target)}}) + "\n"
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / "xdg"))
    env.pop("KESTRUN_DATA_ROOT", None)
    answered, on_disk, done = timed_run(headless, request, env)
    answer = json.loads(done.stdout.splitlines()[0])
    if answer.get("ok", {}).get("data_root") != str(target):
        sys.exit(f"data_move: the move to {target} failed: {answer}")
    return answered, on_disk


def main():
    builds, runs = builds_from_arguments("data_move")
    with tempfile.TemporaryDirectory(prefix="kestrun-bench-") as home_text, \
            tempfile.TemporaryDirectory(prefix="kestrun-bench-", dir="/dev/shm") as shm_text:
        home = pathlib.Path(home_text)
        default_root = home / "xdg/kestrun"
        away = pathlib.Path(shm_text) / "kestrun"
        write_player_data(default_root)
        times = {(name, way): [] for name in builds for way in ("away", "home")}
        for round_number in range(runs):
            order = list(builds) if round_number % 2 == 0 else list(reversed(builds))
            for name in order:
                times[(name, "away")].append(move(builds[name], home, away))
                times[(name, "home")].append(move(builds[name], home, default_root))

    print_medians(f"move of {BUILD_FILES + DATA_FILES} files", runs, builds, times,
                  (("away", "onto /dev/shm"), ("home", "back onto the disk")))


if __name__ == "__main__":
    main()
