#!/usr/bin/env python3
"""Measures Quarvent.exe against two references, side by side in one run: the
smallest program of its kind, and the same program carrying Quarvent's manifest
(the fair limit for a program that must ask for administrator rights and use the
version 6 common controls).

    bench.py QUARVENT MINIMAL MINIMAL_WITH_MANIFEST WATCHER [RUNS]

Under Wine, in a warmed prefix with its own Xvfb screen: the size of each
executable, the time from process start to its first dialog (median of RUNS), and
the peak working set while that dialog shows. Prints a table and writes it to
build/bench/results.txt. It measures and reports; it does not judge.
"""
import os
import re
import statistics
import subprocess
import sys

from wine_session import ROOT, WineSession, make_prefix

WORK = os.path.join(ROOT, "build", "bench")


def main():
    programs = [os.path.abspath(p) for p in sys.argv[1:4]]  # Quarvent, minimal, minimal with manifest
    watcher = os.path.abspath(sys.argv[4])
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 15
    prefix = os.path.join(WORK, "prefix")
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        make_prefix(prefix, "win32")
    session = WineSession(prefix)
    try:
        session.start_screen(1024, 768)
        subprocess.run(["wineserver", "-p"], env=session.env, check=True, timeout=30)
        command = ["wine", watcher, None] + programs
        command[2] = "2"  # warms the prefix: each program twice, not counted
        subprocess.run(command, env=session.env, stdout=subprocess.DEVNULL, timeout=120, check=True)
        command[2] = str(runs)
        output = subprocess.run(command, env=session.env, capture_output=True, text=True,
                                timeout=60 + 15 * runs, check=True).stdout
    finally:
        session.end()

    startup = {n: [] for n in range(len(programs))}
    peak = {n: [] for n in range(len(programs))}
    for program, ms, kib in re.findall(r"program=(\d) run=\d+ startup_ms=([\d.]+) peak_kib=(\d+)", output):
        startup[int(program)].append(float(ms))
        peak[int(program)].append(int(kib))
    if any(len(times) != runs for times in startup.values()):
        sys.exit("bench: the watcher did not finish every run:\n" + output)

    sizes = [os.path.getsize(p) for p in programs]
    times = [statistics.median(startup[n]) for n in range(len(programs))]
    memory = [max(peak[n]) for n in range(len(programs))]

    def row(name, values, form):
        cells = [form.format(values[0])]
        for reference in values[1:]:
            cells += [form.format(reference), "{:.2f}".format(values[0] / reference)]
        return "| {} | {} |".format(name, " | ".join(cells))

    wine = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    lines = ["| measure | Quarvent.exe | minimal.exe | ratio | minimal with manifest | ratio |",
             "|---|---:|---:|---:|---:|---:|",
             row("executable size (bytes)", sizes, "{}"),
             row("start-up to first dialog (ms, median of {})".format(runs), times, "{:.1f}"),
             row("peak working set at first dialog (KiB)", memory, "{}"),
             "", "Under {} on {} cores; start-up spread (min to max): {}.".format(
                 wine, os.cpu_count(), ", ".join("{} {:.1f} to {:.1f} ms".format(name, min(startup[n]), max(startup[n]))
                                                 for n, name in enumerate(["Quarvent", "minimal",
                                                                           "minimal with manifest"])))]
    table = "\n".join(lines) + "\n"
    os.makedirs(WORK, exist_ok=True)
    with open(os.path.join(WORK, "results.txt"), "w") as results:
        results.write(table)
    print(table, end="")


if __name__ == "__main__":
    main()
