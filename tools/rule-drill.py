#!/usr/bin/env python3
"""Changes a rule the way a maintainer would, on its one line in a scratch copy of
this checkout (its tracked files as they are now, committed or not), optionally puts
in one fault of the mutation sweep's list, and runs there the READMEs' check, the
host tests and a fixed draw of random histories: which fail, and how many histories.
At a rule's new value the tests must pass (the READMEs' check tells the words to
change); with a fault put in, they must catch it about as surely as at today's value.

  tools/rule-drill.py [--kept N] [--patience MS] [--folder NAME]
                      [--fault ID] [--histories N] [--seed S] [--jobs N]
                      [--no-readme] [--fresh] [--keep]
  tools/rule-drill.py --faults     the faults it takes: tools/mutants.py's list

A fault is any change of tools/mutants.py --list, by its id or its name: the changes
by rule, and the faults written as a developer might write them (retire-by-bytes,
retiring-stands-in) or named (own-by-record, makers-bytes-as-own). One whose line is
no longer there is refused by name.

The scratch copy and its build stay in build/rule-drill, so that the next drill
builds only what differs from the last (--fresh starts both anew). It runs as many
jobs as --jobs, JOBS or the process's CPU affinity allow. Needs the host build's
tools (tools/install-deps host). Ends no process but its own children, each within
its limit.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import program_rules  # noqa: E402
import importlib.util  # noqa: E402

_spec = importlib.util.spec_from_file_location("mutants", os.path.join(ROOT, "tools", "mutants.py"))
mutants = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(mutants)

# Each rule: the header, and the line's pattern with the value as its one group.
RULES = {
    "kept": ("own_pictures.h", program_rules.constant_pattern("KeptEarlierPictures")),
    "patience": ("file_calls.h", program_rules.constant_pattern("HolderPatience")),
    "folder": ("picture_places.h", program_rules.name_pattern("KEPT_FOLDER_NAME")),
}

BUILD_LIMIT_S = 1800
TESTS_LIMIT_S = 1800
HISTORIES_LIMIT_S = 3600
README_LIMIT_S = 120


def run(command, limit, **options):
    return subprocess.run(command, timeout=limit, **options)


def tracked_files(root):
    listed = run(["git", "-C", root, "ls-files", "-z"], 60, check=True, stdout=subprocess.PIPE).stdout
    return [name for name in listed.decode().split("\0") if name]


def sync(tree, contents):
    """Writes into tree each file of contents (path: bytes) that differs from what is
    there, and removes every other file but the build's: a file left as it was keeps
    its time, so the build reuses what it made of it."""
    written = 0
    for name, data in contents.items():
        path = os.path.join(tree, name)
        try:
            with open(path, "rb") as present:
                if present.read() == data:
                    continue
        except OSError:
            pass
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
        written += 1
    for folder, _, names in os.walk(tree):
        for name in names:
            relative = os.path.relpath(os.path.join(folder, name), tree)
            if relative not in contents:
                os.remove(os.path.join(folder, name))
    return written


def changed_line(contents, header, pattern, value):
    name = "src/" + header
    text = contents[name].decode("utf-8")
    found = list(re.finditer(pattern, text))
    if len(found) != 1:
        sys.exit("rule-drill: {} has {} lines like {}, not one".format(header, len(found), pattern))
    at = found[0].span(1)
    contents[name] = (text[:at[0]] + str(value) + text[at[1]:]).encode("utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--kept", type=int)
    parser.add_argument("--patience", type=int)
    parser.add_argument("--folder")
    parser.add_argument("--fault", help="an id or a name from tools/mutants.py --list")
    parser.add_argument("--faults", action="store_true", help="list the faults it takes")
    parser.add_argument("--histories", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1000)
    parser.add_argument("--jobs", type=int)
    parser.add_argument("--no-readme", action="store_true", help="leave out the READMEs' check")
    parser.add_argument("--fresh", action="store_true", help="start the scratch copy and its build anew")
    parser.add_argument("--keep", action="store_true", help="say where the scratch copy is, for a look")
    args = parser.parse_args()
    if args.faults:
        return run([sys.executable, os.path.join(ROOT, "tools", "mutants.py"), "--list"], 120).returncode

    jobs = mutants.jobs_allowed(args.jobs)
    scratch = os.path.join(ROOT, "build", "rule-drill")
    tree, build = os.path.join(scratch, "tree"), os.path.join(scratch, "build")
    if args.fresh:
        shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(tree, exist_ok=True)

    contents = {}
    for name in tracked_files(ROOT):
        path = os.path.join(ROOT, name)
        if os.path.isfile(path):
            with open(path, "rb") as text:
                contents[name] = text.read()
    changed = []
    for rule in ("kept", "patience", "folder"):
        value = getattr(args, rule)
        if value is not None:
            changed_line(contents, RULES[rule][0], RULES[rule][1], value)
            changed.append("{} = {}".format(rule, value))
    written = sync(tree, contents)
    if args.fault:
        fault = mutants.find(tree, args.fault)
        if not fault:
            sys.exit("rule-drill: no change of the sweep's list is {!r} here (tools/mutants.py --list)"
                     .format(args.fault))
        name = "src/" + fault.source
        text = contents[name].decode("utf-8")
        contents[name] = fault.apply(text).encode("utf-8")
        written += sync(tree, contents)
    print("rule-drill: {}{}".format(", ".join(changed) or "the rules as they are",
                                    ", with the fault " + fault.id if args.fault else ""))
    if args.fault:
        print("  the fault: {} (src/{}:{})".format(fault.name, fault.source, fault.line))
    print("  " + ", ".join("{} {}".format(rule, program_rules.value(header, pattern, tree))
                           for rule, (header, pattern) in RULES.items()))
    print("  {} jobs; {} files written into the scratch copy, its build reused where they are not"
          .format(jobs, written), flush=True)

    if args.no_readme:
        print("the READMEs' check: not run (--no-readme): the README words were not checked")
    else:
        readme = run([sys.executable, os.path.join(tree, "tests", "readme_facts.py"), tree], README_LIMIT_S,
                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
        failures = [line for line in readme.stdout.splitlines() if line.startswith("FAIL")]
        summary = (readme.stdout.strip().splitlines() or ["no summary"])[-1]
        print("the READMEs' check: " + summary)
        for line in failures:
            print("  " + line)

    for command in (["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=Debug"],
                    ["cmake", "--build", build, "-j", str(jobs), "--target", "host_tests", "histories"]):
        built = run(command, BUILD_LIMIT_S, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                    errors="replace")
        if built.returncode != 0:
            print(built.stdout[-3000:])
            sys.exit("rule-drill: the build failed: the change does not compile")

    # The host tests in as many shards as jobs, side by side.
    shards = []
    for n in range(jobs):
        environment = dict(os.environ, GTEST_SHARD_INDEX=str(n), GTEST_TOTAL_SHARDS=str(jobs))
        shards.append(subprocess.Popen([os.path.join(build, "host_tests"), "--gtest_brief=1"], env=environment,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace"))
    output = ""
    for shard in shards:
        try:
            output += shard.communicate(timeout=TESTS_LIMIT_S)[0]
        except subprocess.TimeoutExpired:
            shard.kill()
            output += shard.communicate()[0] + "\n[  FAILED  ] (a shard did not end within its limit)\n"
    failed = sorted(set(re.findall(r"^\[  FAILED  \] ([^\s,]+)", output, re.M)))
    ran = sum(int(n) for n in re.findall(r"^\[==========\] (\d+) tests? from .* ran", output, re.M))
    print("host tests: {} of {} failed".format(len(failed), ran))
    for name in failed:
        print("  " + name)

    # The histories, split into as many runs as jobs, each its own seeds.
    runs, first = [], args.seed
    for n in range(jobs):
        count = args.histories // jobs + (1 if n < args.histories % jobs else 0)
        if count:
            runs.append(subprocess.Popen([os.path.join(build, "histories"), "--histories", str(count), "--seed",
                                          str(first), "--tally", "yes"], stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, text=True, errors="replace"))
            first += count
    passed = failed_histories = retired = held = 0
    seeds, problems = [], []
    for process in runs:
        try:
            out = process.communicate(timeout=HISTORIES_LIMIT_S)[0]
        except subprocess.TimeoutExpired:
            process.kill()
            out = process.communicate()[0]
        for seed, problem in re.findall(r"^FAILED: the history of seed (\d+): (.*)$", out, re.M):
            seeds.append(int(seed))
            problems.append(problem)
        summary = re.search(r"^(\d+) passed, (\d+) failed$", out, re.M)
        if summary:
            passed += int(summary.group(1))
            failed_histories += int(summary.group(2))
        met = re.search(r"In (\d+) of them a run retired .*?, and in\s+(\d+) a run found", out, re.S)
        if met:
            retired += int(met.group(1))
            held += int(met.group(2))
    print("  a picture of Quarvent's own retired in {} of them, and was found held in {}".format(retired, held))
    print("random histories from seed {}: {} passed, {} failed{}".format(
        args.seed, passed, failed_histories, " (the first at seed {})".format(min(seeds)) if seeds else ""))
    if problems:
        print("  " + problems[seeds.index(min(seeds))])
    if args.keep:
        print("the scratch copy is " + tree + ", its build " + build)
    return 0


if __name__ == "__main__":
    sys.exit(main())
