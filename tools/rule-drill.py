#!/usr/bin/env python3
"""Changes a rule the way a maintainer would, on its one line in a scratch clone of
this checkout (its last commit and the changes to its tracked files), optionally breaks the store on purpose, and runs the
host tests and a fixed draw of random histories there: which tests fail, how many
histories fail. At a rule's new value the tests must pass; with a fault put in, they
must catch it about as surely as at today's value.

  tools/rule-drill.py [--kept N] [--patience MS] [--folder NAME]
                      [--fault NAME] [--histories N] [--seed S] [--jobs N] [--keep]

The faults (each one change of src/, refused when its line is not found):
  own-by-record       any file the record has an entry for is taken for
                      Quarvent's own, whatever the file is now
  retiring-stands-in  a picture the store is retiring stands in for the installed
                      picture of Quarvent's own, so that it is not copied

Needs the host build's tools (tools/install-deps host). Ends no process but its own
children, each within its limit.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import program_rules  # noqa: E402

# Each rule: the header, and the line's pattern with the value as its one group.
RULES = {
    "kept": ("own_pictures.h", program_rules.constant_pattern("KeptEarlierPictures")),
    "patience": ("file_calls.h", program_rules.constant_pattern("HolderPatience")),
    "folder": ("picture_places.h", program_rules.name_pattern("KEPT_FOLDER_NAME")),
}

FAULTS = {
    "own-by-record": ("own_pictures.cpp",
                      "return entry.known && SameFile(entry.facts, facts);",
                      "return entry.known && (void(facts), true);"),
    "retiring-stands-in": ("background_store.cpp",
                           "(installedIsOurs && whose == KeptFile::OurPrevious &&",
                           "(installedIsOurs && whose == KeptFile::OurRetiring) ||\n"
                           "                          (installedIsOurs && whose == KeptFile::OurPrevious &&"),
}

BUILD_LIMIT_S = 1200
TESTS_LIMIT_S = 1800
HISTORIES_LIMIT_S = 3600


def change_line(tree, header, pattern, value):
    path = os.path.join(tree, "src", header)
    text = open(path, encoding="utf-8").read()
    found = list(re.finditer(pattern, text))
    if len(found) != 1:
        sys.exit("rule-drill: {} has {} lines like {}, not one".format(header, len(found), pattern))
    at = found[0].span(1)
    open(path, "w", encoding="utf-8").write(text[:at[0]] + str(value) + text[at[1]:])


def put_fault(tree, name):
    source, before, after = FAULTS[name]
    path = os.path.join(tree, "src", source)
    text = open(path, encoding="utf-8").read()
    if text.count(before) != 1:
        sys.exit("rule-drill: the fault {} no longer fits src/{}: its line is not there once".format(name, source))
    open(path, "w", encoding="utf-8").write(text.replace(before, after))


def run(command, limit, **options):
    return subprocess.run(command, timeout=limit, **options)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--kept", type=int)
    parser.add_argument("--patience", type=int)
    parser.add_argument("--folder")
    parser.add_argument("--fault", choices=sorted(FAULTS))
    parser.add_argument("--histories", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1000)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--keep", action="store_true", help="leave the scratch clone for a look")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="rule-drill-")
    tree = os.path.join(scratch, "tree")
    try:
        run(["git", "clone", "-q", ROOT, tree], 120, check=True)
        changes = run(["git", "-C", ROOT, "diff", "HEAD", "--binary"], 60, check=True, stdout=subprocess.PIPE).stdout
        if changes:
            run(["git", "-C", tree, "apply"], 60, check=True, input=changes)
        changed = []
        for rule in ("kept", "patience", "folder"):
            value = getattr(args, rule)
            if value is not None:
                change_line(tree, RULES[rule][0], RULES[rule][1], value)
                changed.append("{} = {}".format(rule, value))
        if args.fault:
            put_fault(tree, args.fault)
        print("rule-drill: {}{}".format(", ".join(changed) or "the rules as they are",
                                        ", with the fault " + args.fault if args.fault else ""))
        print("  " + ", ".join("{} {}".format(rule, program_rules.value(header, pattern, tree))
                               for rule, (header, pattern) in RULES.items()), flush=True)

        build = os.path.join(scratch, "build")
        run(["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=Debug"], BUILD_LIMIT_S, check=True,
            stdout=subprocess.DEVNULL)
        run(["cmake", "--build", build, "-j", str(args.jobs), "--target", "host_tests", "histories"],
            BUILD_LIMIT_S, check=True, stdout=subprocess.DEVNULL)

        tests = run([os.path.join(build, "host_tests"), "--gtest_brief=1"], TESTS_LIMIT_S,
                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
        failed = sorted(set(re.findall(r"^\[  FAILED  \] ([^\s,]+)", tests.stdout, re.M)))
        ran = re.search(r"^\[==========\] (\d+) tests? from", tests.stdout, re.M)
        print("host tests: {} of {} failed".format(len(failed), ran.group(1) if ran else "?"))
        for name in failed:
            print("  " + name)

        histories = run([os.path.join(build, "histories"), "--histories", str(args.histories), "--seed",
                         str(args.seed), "--tally", "yes"], HISTORIES_LIMIT_S, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                        text=True, errors="replace")
        met = re.search(r"In (\d+) of them a run retired .*?, and in\s+(\d+) a run found", histories.stdout, re.S)
        if met:
            print("  a picture of Quarvent's own retired in {} of them, and was found held in {}".format(*met.groups()))
        seeds = re.findall(r"^FAILED: the history of seed (\d+)", histories.stdout, re.M)
        summary = re.search(r"^(\d+) passed, (\d+) failed$", histories.stdout, re.M)
        print("random histories from seed {}: {}{}".format(
            args.seed, summary.group(0) if summary else "no summary",
            " (the first at seed {})".format(seeds[0]) if seeds else ""))
        first = re.search(r"^FAILED: the history of seed \d+: (.*)$", histories.stdout, re.M)
        if first:
            print("  " + first.group(1))
        return 0
    finally:
        if args.keep:
            print("the scratch clone is kept in " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
