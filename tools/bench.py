#!/usr/bin/env python3
"""Measures Quarvent.exe against the smallest program of its kind, side by side.

    bench.py QUARVENT MINIMAL WATCHER [RUNS]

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

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "bench")


def main():
    quarvent, minimal, watcher = (os.path.abspath(p) for p in sys.argv[1:4])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 15
    prefix = os.path.join(WORK, "prefix")
    env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", LANG="zh_CN.UTF-8", LC_ALL="zh_CN.UTF-8")
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        subprocess.run([os.path.join(ROOT, "tools", "prepare-prefix"), prefix, "win32"], env=env,
                       check=True, timeout=240)

    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        env["DISPLAY"] = ":" + numbers.readline().strip()
    try:
        subprocess.run(["wineserver", "-p"], env=env, check=True, timeout=30)
        command = ["wine", watcher, None, quarvent, minimal]
        command[2] = "2"  # warms the prefix: both programs once, not counted
        subprocess.run(command, env=env, stdout=subprocess.DEVNULL, timeout=120, check=True)
        command[2] = str(runs)
        output = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60 + 10 * runs,
                                check=True).stdout
    finally:
        subprocess.run(["wineserver", "-k"], env=env, timeout=30)
        xvfb.kill()
        xvfb.wait(timeout=10)

    startup = {0: [], 1: []}
    peak = {0: [], 1: []}
    for program, ms, kib in re.findall(r"program=(\d) run=\d+ startup_ms=([\d.]+) peak_kib=(\d+)", output):
        startup[int(program)].append(float(ms))
        peak[int(program)].append(int(kib))
    if len(startup[0]) != runs or len(startup[1]) != runs:
        sys.exit("bench: the watcher did not finish every run:\n" + output)

    sizes = (os.path.getsize(quarvent), os.path.getsize(minimal))
    times = (statistics.median(startup[0]), statistics.median(startup[1]))
    memory = (max(peak[0]), max(peak[1]))
    rows = [
        ("executable size (bytes)", "{}".format(sizes[0]), "{}".format(sizes[1]), sizes[0] / sizes[1]),
        ("start-up to first dialog (ms, median of {})".format(runs), "{:.1f}".format(times[0]),
         "{:.1f}".format(times[1]), times[0] / times[1]),
        ("peak working set at first dialog (KiB)", "{}".format(memory[0]), "{}".format(memory[1]),
         memory[0] / memory[1]),
    ]
    wine = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    lines = ["| measure | Quarvent.exe | minimal.exe | ratio |", "|---|---:|---:|---:|"]
    lines += ["| {} | {} | {} | {:.2f} |".format(name, a, b, ratio) for name, a, b, ratio in rows]
    lines += ["", "Under {} on {} cores; start-up spread (min to max): Quarvent {:.1f} to {:.1f} ms, "
              "minimal {:.1f} to {:.1f} ms.".format(wine, os.cpu_count(), min(startup[0]), max(startup[0]),
                                                   min(startup[1]), max(startup[1]))]
    table = "\n".join(lines) + "\n"
    os.makedirs(WORK, exist_ok=True)
    with open(os.path.join(WORK, "results.txt"), "w") as results:
        results.write(table)
    print(table, end="")


if __name__ == "__main__":
    main()
