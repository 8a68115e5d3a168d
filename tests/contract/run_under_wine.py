#!/usr/bin/env python3
"""Runs the contract suite, built as a Windows program, under Wine in a fresh 32-bit
and a fresh 64-bit prefix made as Windows 7 is, and passes only when every case held
in both. What Wine is known to do otherwise than Windows documents is listed by the
suite itself, case by case, with what it saw.

    run_under_wine.py CONTRACT_EXE
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))
from wine_session import ROOT, WineSession, make_prefix  # noqa: E402

RUN_S = 120
WORK = os.path.join(ROOT, "build", "contract")


def run(exe, arch):
    """The suite's output and whether it passed, in a prefix of that kind."""
    folder = tempfile.mkdtemp(prefix=arch + "-", dir=WORK)
    prefix = os.path.join(folder, "prefix")
    try:
        make_prefix(prefix, arch)
        session = WineSession(prefix, arch)
        session.env.pop("DISPLAY", None)  # the suite shows no window
        try:
            program = session.start(["wine", exe], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            try:
                output, _ = program.communicate(timeout=RUN_S)
            except subprocess.TimeoutExpired:
                return "the suite did not end within {} s\n".format(RUN_S), False
        finally:
            session.end()
        text = output.decode("utf-8", "replace")
        lines = text.strip().splitlines()
        held = program.returncode == 0 and bool(lines) and re.fullmatch(r"\d+ passed, 0 failed", lines[-1])
        return text, bool(held)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    exe = os.path.abspath(sys.argv[1])
    os.makedirs(WORK, exist_ok=True)
    arches = ["win32", "win64"]
    with concurrent.futures.ThreadPoolExecutor(len(arches)) as pool:
        results = dict(zip(arches, pool.map(lambda arch: run(exe, arch), arches)))
    for arch in arches:
        text, held = results[arch]
        print("Under Wine, in a {}-bit prefix:".format(arch[3:]))
        print(text.rstrip())
    failed = [arch for arch in arches if not results[arch][1]]
    print("contract under Wine: {}".format(
        "held in the 32- and the 64-bit prefix" if not failed else "failed in " + ", ".join(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
