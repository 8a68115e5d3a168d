#!/usr/bin/env python3
"""make bench, the install: one install of a 30 MB picture on a machine whose kept
folder holds three others' pictures of that size, by the store (install_bench store)
and by the least a program must do for the same files (install_bench reference:
the two copies, the note beside them, each flushed and renamed), each from the same
files on the disk, in turn, under Wine. Prints the medians and their ratio and
appends them to build/bench/results.txt. It measures and reports; it does not judge.

    install-bench.py INSTALL_BENCH [RUNS]
"""
import os
import re
import shutil
import statistics
import subprocess
import sys

from wine_session import ROOT, WineSession, make_prefix
from program_rules import KEPT_FOLDER_NAME

WORK = os.path.join(ROOT, "build", "bench")
SIZE = 30 * 1024 * 1024
BACKGROUNDS = ("drive_c", "windows", "system32", "oobe", "info", "backgrounds")


def large(seed):
    """SIZE bytes of a pattern of its own, made at once."""
    period = bytes((i * 37 + seed * 11) % 253 for i in range(253))
    return (period * (SIZE // 253 + 1))[:SIZE]


def main():
    bench = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    prefix = os.path.join(WORK, "install-prefix")
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        make_prefix(prefix, "win32")
    # The machine each install starts from, made once for each name of the kept
    # folder, so that a renamed folder is never timed as a machine with none.
    pristine = os.path.join(WORK, "install-backgrounds", KEPT_FOLDER_NAME)
    if not os.path.isdir(os.path.join(pristine, KEPT_FOLDER_NAME)):
        shutil.rmtree(pristine, ignore_errors=True)
        os.makedirs(os.path.join(pristine, KEPT_FOLDER_NAME))
        with open(os.path.join(pristine, "backgroundDefault.jpg"), "wb") as out:
            out.write(large(1))
        for number, name in enumerate(["backgroundDefault.jpg", "backgroundDefault (2).jpg",
                                       "backgroundDefault (3).jpg"], 2):
            with open(os.path.join(pristine, KEPT_FOLDER_NAME, name), "wb") as out:
                out.write(large(number))
    pictures = os.path.join(prefix, "drive_c", "bench")
    os.makedirs(pictures, exist_ok=True)
    with open(os.path.join(pictures, "chosen.jpg"), "wb") as out:
        out.write(large(9))
    folder = os.path.join(prefix, *BACKGROUNDS)
    session = WineSession(prefix)
    times = {"store": [], "reference": []}
    try:
        subprocess.run(["wineserver", "-p"], env=session.env, check=True, timeout=30)
        for run in range(runs + 1):  # the first of each warms the prefix, not counted
            for kind in ("store", "reference"):
                shutil.rmtree(folder, ignore_errors=True)
                shutil.copytree(pristine, folder)
                # The copies on the disk before the clock starts, so that neither
                # program's flushes write them.
                os.sync()
                # Into a file: the prefix's services, started by the first program, would
                # keep a pipe open to the end of the session.
                report = os.path.join(WORK, "install-bench.out")
                with open(report, "w") as out:
                    subprocess.run(["wine", bench, kind, r"C:\bench\chosen.jpg"], env=session.env, stdout=out,
                                   stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=300)
                output = open(report).read()
                found = re.search(r"{}_ms=([\d.]+) error=(\d+)".format(kind), output)
                if not found or found.group(2) != "0":
                    sys.exit("install-bench: {} did not install: {!r}".format(kind, output))
                if run > 0:
                    times[kind].append(float(found.group(1)))
    finally:
        session.end()
    store, reference = statistics.median(times["store"]), statistics.median(times["reference"])
    line = ("Install of a {} MB picture with three kept pictures of that size (median of {}): the store {:.0f} ms, "
            "the same files copied, flushed and renamed {:.0f} ms, ratio {:.2f}.\n").format(
                SIZE >> 20, runs, store, reference, store / reference)
    os.makedirs(WORK, exist_ok=True)
    with open(os.path.join(WORK, "results.txt"), "a") as results:
        results.write(line)
    print(line, end="")


if __name__ == "__main__":
    main()
