"""What the benchmarks that run this build's kestrun-headless beside a baseline build's share: the builds named on
the command line, one whole run timed to its end and to its data on disk, and the table of medians."""

import os
import pathlib
import statistics
import subprocess
import sys
import time


def builds_from_arguments(bench):
    """The drivers to compare, by name ("ours", and "baseline" when a baseline build folder is given), and how many
    rounds to run: from the arguments [build folder] [baseline build folder] [runs]."""
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build")
    baseline = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else None
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    builds = {"ours": build / "tests/kestrun-headless"}
    if baseline:
        builds["baseline"] = baseline / "tests/kestrun-headless"
    for name, program in builds.items():
        if not program.exists():
            sys.exit(f"{bench}: no {program} ({name}); build it first")
    return builds, runs


def timed_run(headless, lines, env):
    """One whole run of the driver with the input lines, after the writes of the runs before are flushed: seconds to
    its end, seconds to its data on disk (the run, then sync), and what it printed."""
    os.sync()
    start = time.monotonic()
    done = subprocess.run([str(headless)], input=lines, env=env, capture_output=True, text=True, check=True)
    answered = time.monotonic() - start
    os.sync()
    on_disk = time.monotonic() - start
    return answered, on_disk, done


def print_medians(title, runs, builds, times, labels):
    """The median of each kind of run, to its end and to its data on disk, with this build's over the baseline's."""
    print(f"{title}, median of {runs} runs, seconds")
    for kind, label in labels:
        for index, until in enumerate(("answered", "on disk")):
            line = f"  {label:22} {until:9}"
            medians = {name: statistics.median(t[index] for t in times[(name, kind)]) for name in builds}
            for name in builds:
                line += f"  {name} {medians[name]:.3f}"
            if "baseline" in builds:
                line += f"  ours/baseline {medians['ours'] / medians['baseline']:.2f}"
            print(line)
