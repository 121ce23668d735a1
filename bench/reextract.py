"""A re-extraction over installed game data of many files, and a first extraction, with the mock build of dev/mock.
With a baseline build folder (another checkout built the same way), its kestrun-headless runs the same extraction in
the same round, side by side, and the ratios are this build's time over the baseline's: below 1 this build was
faster.

The installed data is shaped like a player's: 27,000 files, most of them small and a few large, about 430 MiB, all of
which the re-extraction's commit removes once the new data is in place. Each run is a whole process, start to end:
the set-up step, the extraction, its commit and the exit. Written data of the run before is flushed first, so that no
run pays for another's writeback. Each run is timed twice: to the end of the launcher, and to the moment its data is
on disk (the run, then sync), which is what a power cut tests. The two builds take turns going first.

Usage: python3 bench/reextract.py [build folder] [baseline build folder] [runs]"""

import json
import os
import pathlib
import random
import shutil
import sys
import tempfile

from side_by_side import builds_from_arguments, print_medians, timed_run

DATA_FILES = 27000
LARGE_EVERY = 100
LARGE_SIZE = 1 << 20
SMALL_SIZES = (256, 16384)
MOCK_BUILD = pathlib.Path(__file__).resolve().parent.parent / "dev/mock"


def write_installed_data(data, block, rng):
    for index in range(DATA_FILES):
        path = data / f"area{index % 30:02}" / f"kind{index % 7}" / f"file{index:05}.bin"
        path.parent.mkdir(parents=True, exist_ok=True)
        size = LARGE_SIZE if index % LARGE_EVERY == 0 else rng.randint(*SMALL_SIZES)
        path.write_bytes(block[:size])


def prepare(root, installed):
    """A data folder whose nr1 build is the mock build, with the many files of an install or with no game data."""
    if root.exists():
        shutil.rmtree(root)
    settings = {"active_versions": {"nr1": {"source": "development", "id": str(MOCK_BUILD)}},
                "dev_versions": [{"path": str(MOCK_BUILD)}]}
    (root / "settings").mkdir(parents=True)
    (root / "settings/launcher.json").write_text(json.dumps(settings))
    if installed:
        rng = random.Random(7)
        write_installed_data(root / "games/nr1/data", rng.randbytes(LARGE_SIZE), rng)
        (root / "games/nr1/data/extract-info.json").write_text(
            '{"disc":"X","data_format":1,"extractor_version":"1","ntsc_only":false,"files":0,"bytes":0}')


def extract(headless, home, root, iso):
    """Seconds of one whole run that extracts into the data folder: to its end, and to its data on disk."""
    lines = [{"id": 1, "cmd": "start_extract", "args": {"game": "nr1", "iso": str(iso)}},
             {"await": "extractor://finished"}]
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / "xdg"), KESTRUN_DATA_ROOT=str(root))
    answered, on_disk, done = timed_run(headless, "".join(json.dumps(line) + "\n" for line in lines), env)
    finished = [json.loads(line) for line in done.stdout.splitlines() if '"extractor://finished"' in line]
    if not finished or finished[0]["payload"]["status"] != "ok":
        sys.exit(f"reextract: the extraction failed: {done.stdout}{done.stderr}")
    return answered, on_disk


def main():
    builds, runs = builds_from_arguments("reextract")
    with tempfile.TemporaryDirectory(prefix="kestrun-bench-") as home_text:
        home = pathlib.Path(home_text)
        root = home / "root"
        iso = home / "disc.iso"
        iso.write_text("")
        times = {(name, kind): [] for name in builds for kind in ("first", "again")}
        for round_number in range(runs):
            order = list(builds) if round_number % 2 == 0 else list(reversed(builds))
            for name in order:
                for kind in ("first", "again"):
                    prepare(root, kind == "again")
                    times[(name, kind)].append(extract(builds[name], home, root, iso))

    print_medians("extraction with the mock build", runs, builds, times,
                  (("first", "first extraction"), ("again", f"over {DATA_FILES} files")))


if __name__ == "__main__":
    main()
