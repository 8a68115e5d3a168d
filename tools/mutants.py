#!/usr/bin/env python3
"""The mutation sweep: every decision of the program that removes, replaces or renames
a file, or takes a file for Quarvent's own or for someone else's, made wrong one way
at a time, each in a scratch build; the host tests or a fixed draw of random
histories must notice each (the quicker host tests first, then the histories, then
the host tests that take longest, so that what is caught early costs little). What neither notices is listed with its file and line,
unless EQUIVALENT below says why it cannot change what the store does.

  tools/mutants.py [--jobs N] [--only TEXT] [--histories N] [--seed S] [--list]
  make mutants [JOBS=N] [ONLY=TEXT]

The changes, each alone:
  drop      a clause of && or || left out (as if always true in &&, false in ||),
            which shows that each condition of a decision matters on its own
  negate    a decision turned around
  off-by-one  < made <=, <= made <, > made >=, >= made >
  no-return an early return taken out: the function goes on past it

The decisions are those of the functions in SCOPE: the store's transaction, the
record, the places and names of the pictures, and how files are told apart. Each
change has a name of its own (file, function, what changes) and a short id from it,
which tools/rule-drill.py --fault takes. The checkout is never changed: each job
compiles its changed copy of one file and links the tests against it.

Runs as many jobs as --jobs, JOBS or the process's CPU affinity allow. Ends no
process but its own children, each within its limit.
"""
import argparse
import hashlib
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The functions whose decisions the sweep changes, by file of src/.
SCOPE = {
    "background_store.cpp": [
        "ListPicturesForOneScreenSize", "ForgetIfGone", "RecordNames", "AdoptWhatAnEndedRunLeft", "PrepareFolders",
        "RecordNamesTheFile", "CopyNewPicture", "WhoseKeptFile", "IsLatestPrevious", "HasNewPicturesBytes",
        "LookThroughKeptFolder", "NewPictureIsAPictureForOneScreenSize", "NoteNewPrevious", "KeptAlreadyAsPrevious",
        "AnnounceWhatComes", "KeepInstalledPicture", "PutNewPictureInPlace", "MovePicturesForOneScreenSizeAside",
        "RemoveRetired", "NamesAsPrevious", "RecordAfterInstall", "KeepsAllItMay", "TidyUp",
        "PutInstalledPictureBack", "NameThePicturePutBack", "PutAttributesBack", "UndoInstall", "ApplyPicture",
    ],
    "own_pictures.cpp": [
        "Named", "FormatOwnPictures", "Expect", "HexDigits", "ParseLine", "ParseOwnPictures", "ReadRecordAt", "Names",
        "AddRetiring", "ReadOwnPictures", "WriteOwnPictures", "IsOwnPicture",
    ],
    "picture_places.cpp": [
        "JoinFitting", "SameName", "Takes", "TakesDigits", "IsPictureForOneScreenSize", "IsPreviousPictureName",
        "UnderOobeOf", "DriveOfShare", "UnderEitherOobe", "AnotherNameUnderOobe", "IsUnderOobe", "FreeKeptName",
    ],
    "file_calls.cpp": [
        "IsAbsent", "MayHaveSameBytes", "SameFile", "ReadAttributes", "NameInUse", "MakeWritable", "MakeFolder",
        "RemoveFolder", "RemoveFile", "MoveOnDisk", "SetWriteTime", "CopyOpenFileToDisk", "ReadOpeningOf",
        "SameBytes", "ReadSmallFile",
    ],
}

# Faults as a developer might write them, making the store faster or tidier, beside
# the changes made by rule: each its name (its id too), the file, the function, the
# text it replaces and what it writes instead.
WRITTEN = [
    ("retire-by-bytes", "background_store.cpp", "RemoveRetired",
     "if (!IsOwnPicture(entry, facts))", "if (!(entry.known && MayHaveSameBytes(entry.facts, facts)))"),
    ("retiring-stands-in", "background_store.cpp", "LookThroughKeptFolder",
     "(installedIsOurs && whose == KeptFile::OurPrevious &&",
     "(installedIsOurs && whose == KeptFile::OurRetiring) ||\n"
     "                          (installedIsOurs && whose == KeptFile::OurPrevious &&"),
]
# Changes by rule that have a name of their own too, for the drill.
NAMED = {
    "own-by-record": "own_pictures.cpp IsOwnPicture: drop `SameFile(entry.facts, facts)` from "
                     "`entry.known && SameFile(entry.facts, facts)`",
    "makers-bytes-as-own": "background_store.cpp KeepInstalledPicture: drop `NewPictureIsAPictureForOneScreenSize()` "
                           "from `(same && !ours) || kept.newHeldByOthers || NewPictureIsAPictureForOneScreenSize() "
                           "|| Own.chosenIsOthers`",
}

# Changes that cannot change what the store does, each with why. A change listed here
# that some test notices is listed wrongly, and the sweep says so.
EQUIVALENT = {
}

# The host tests that take most of their time (nine in ten seconds of them), in the
# order they are run after the histories, those likeliest to catch a change first:
# what the quicker tests or the histories catch costs little.
SLOW_TESTS = ["RandomHistoryDrawTest.*", "EachPart/SweptHistoryTest.*", "EachMachine/SweptMachineTest.*",
              "EachMachine/RunsTogetherTest.*"]
QUICK = "-" + ":".join(SLOW_TESTS)
HISTORIES = 300
FIRST_SEED = 1000
BUILD_LIMIT_S = 1800
COMPILE_LIMIT_S = 300
# A change that makes the host tests or the histories take this many times as long
# as without it (and a minute more) hangs them: caught, as CI's limit would catch it.
SLOWER_THAN_EVER = 3


# ---------------------------------------------------------------- the source, read

TOKEN = re.compile(r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<string>L?"(?:\\.|[^"\\\n])*")
  | (?P<char>L?'(?:\\.|[^'\\\n])*')
  | (?P<pre>^[ \t]*\#[^\n]*)
  | (?P<word>[A-Za-z_]\w*)
  | (?P<number>\d[\w.]*)
  | (?P<op>->|::|\+\+|--|&&|\|\||==|!=|<=|>=|<<=|>>=|<<|>>|\|=|&=|\+=|-=|\*=|/=|\^=|[-+*/%<>=!~^&|?:;,.(){}\[\]])
""", re.S | re.M | re.X)


class Token:
    __slots__ = ("kind", "text", "start", "end")

    def __init__(self, kind, text, start, end):
        self.kind, self.text, self.start, self.end = kind, text, start, end


def tokens_of(text):
    found = []
    at = 0
    while at < len(text):
        match = TOKEN.match(text, at)
        if not match:
            raise SystemExit("mutants: cannot read the source at offset {}".format(at))
        kind = match.lastgroup
        if kind not in ("space", "comment", "pre"):
            found.append(Token(kind, match.group(), match.start(), match.end()))
        at = match.end()
    return found


def matching(tokens, at):
    """The index of the bracket that closes the one at tokens[at]."""
    pairs = {"(": ")", "{": "}", "[": "]"}
    opening, closing = tokens[at].text, pairs[tokens[at].text]
    depth = 0
    for i in range(at, len(tokens)):
        if tokens[i].text == opening:
            depth += 1
        elif tokens[i].text == closing:
            depth -= 1
            if depth == 0:
                return i
    raise SystemExit("mutants: an unclosed " + opening)


def function_bodies(tokens, names):
    """Each named function's definition: (name, index of its {, index of its })."""
    bodies = []
    depth = 0
    i = 0
    while i < len(tokens):
        token = tokens[i]
        if token.text == "{":
            depth += 1
        elif token.text == "}":
            depth -= 1
        elif (depth == 0 and token.kind == "word" and token.text in names and i + 1 < len(tokens)
              and tokens[i + 1].text == "(" and (i == 0 or tokens[i - 1].text not in (".", "->"))):
            close = matching(tokens, i + 1)
            after = close + 1
            while after < len(tokens) and tokens[after].kind == "word":  # const
                after += 1
            if after < len(tokens) and tokens[after].text == "{":
                end = matching(tokens, after)
                bodies.append((token.text, after, end))
                i = end + 1
                continue
        i += 1
    return bodies


def split_top(tokens, first, last, operator):
    """The operands of operator at the top level of tokens[first:last], as index ranges."""
    parts, depth, start = [], 0, first
    for i in range(first, last):
        text = tokens[i].text
        if text in "([{":
            depth += 1
        elif text in ")]}":
            depth -= 1
        elif depth == 0 and text == operator:
            parts.append((start, i))
            start = i + 1
    parts.append((start, last))
    return parts if len(parts) > 1 else []


def has_top(tokens, first, last, texts):
    depth = 0
    for i in range(first, last):
        text = tokens[i].text
        if text in "([{":
            depth += 1
        elif text in ")]}":
            depth -= 1
        elif depth == 0 and text in texts:
            return True
    return False


COMPARISONS = ("<", "<=", ">", ">=", "==", "!=")


def looks_boolean(tokens, first, last):
    if first >= last:
        return False
    if tokens[first].text == "!":
        return True
    return has_top(tokens, first, last, ("&&", "||") + COMPARISONS)


def decisions_in(tokens, open_at, close_at):
    """The decisions of a function's body: (first, last) token ranges of each condition."""
    found = []
    i = open_at + 1
    while i < close_at:
        token = tokens[i]
        if token.text in ("if", "while") and tokens[i + 1].text == "(":
            close = matching(tokens, i + 1)
            found.append((i + 2, close))
        elif token.text == "for" and tokens[i + 1].text == "(":
            close = matching(tokens, i + 1)
            parts = split_top(tokens, i + 2, close, ";")
            if len(parts) == 3 and parts[1][0] < parts[1][1]:
                found.append(parts[1])
        elif token.text == "return" or (token.text in ("=", "|=", "&=") and tokens[i - 1].kind == "word"):
            end = i + 1
            depth = 0
            while end < close_at and not (depth == 0 and tokens[end].text in (";", ",")):
                if tokens[end].text in "([{":
                    depth += 1
                elif tokens[end].text in ")]}":
                    depth -= 1
                end += 1
            first = i + 1
            declared_bool = token.text == "=" and i >= 2 and tokens[i - 2].text == "bool"
            if has_top(tokens, first, end, ("?",)):
                depth = 0
                for q in range(first, end):
                    if tokens[q].text in "([{":
                        depth += 1
                    elif tokens[q].text in ")]}":
                        depth -= 1
                    elif depth == 0 and tokens[q].text == "?":
                        found.append((first, q))
                        break
            elif end - first == 1 and tokens[first].text in ("true", "false"):
                pass  # a flag's first value, not a decision
            elif looks_boolean(tokens, first, end) or declared_bool or token.text == "|=":
                found.append((first, end))
        i += 1
    # Conditions of ?: inside other expressions (arguments, conditions).
    for q in range(open_at + 1, close_at):
        if tokens[q].text != "?":
            continue
        depth, start = 0, q
        while start > open_at:
            text = tokens[start - 1].text
            if text in ")]}":
                depth += 1
            elif text in "([{":
                if depth == 0:
                    break
                depth -= 1
            elif depth == 0 and text in (",", ";", "=", "|=", "return", "?", ":"):
                break
            start -= 1
        if start < q and (start, q) not in found:
            found.append((start, q))
    return found


def clauses(tokens, first, last):
    """Every clause of every && and || chain in the condition, at any depth: (chains,
    atoms), each chain a list of its operand ranges and its operator."""
    chains, atoms = [], []

    def walk(first, last):
        while first < last and tokens[first].text == "(" and matching(tokens, first) == last - 1:
            first, last = first + 1, last - 1
        for operator in ("||", "&&"):
            parts = split_top(tokens, first, last, operator)
            if parts:
                chains.append((parts, operator))
                for part in parts:
                    walk(*part)
                return
        inner = first + 1 if first < last and tokens[first].text == "!" else first
        if inner < last and tokens[inner].text == "(" and matching(tokens, inner) == last - 1 and \
                has_top(tokens, inner + 1, last - 1, ("&&", "||")):
            walk(inner + 1, last - 1)
            return
        atoms.append((first, last))

    walk(first, last)
    return chains, atoms


class Mutant:
    def __init__(self, source, function, kind, line, start, end, replacement, detail, given_id=None):
        self.source, self.function, self.kind, self.line = source, function, kind, line
        self.start, self.end, self.replacement = start, end, replacement
        self.name = "{} {}: {} {}".format(source, function, kind, detail)
        self.id = given_id or hashlib.sha1(self.name.encode()).hexdigest()[:7]

    def apply(self, text):
        return text[:self.start] + self.replacement + text[self.end:]


def collapse(text):
    return re.sub(r"\s+", " ", text).strip()


def mutants_of(root):
    made = []
    for source, names in SCOPE.items():
        path = os.path.join(root, "src", source)
        text = open(path, encoding="utf-8").read()
        tokens = tokens_of(text)
        bodies = function_bodies(tokens, set(names))
        missing = set(names) - {name for name, _, _ in bodies}
        if missing:
            raise SystemExit("mutants: src/{} has no function {}: SCOPE is out of date".format(
                source, ", ".join(sorted(missing))))

        def span(first, last):
            return tokens[first].start, tokens[last - 1].end

        def line_of(offset):
            return text.count("\n", 0, offset) + 1

        for function, open_at, close_at in bodies:
            local = []

            def add(kind, start, end, replacement, detail):
                local.append(Mutant(source, function, kind, line_of(start), start, end, replacement, detail))

            for first, last in decisions_in(tokens, open_at, close_at):
                start, end = span(first, last)
                whole = text[start:end]
                add("negate", start, end, "!(" + whole + ")", "`{}`".format(collapse(whole)))
                chains, atoms = clauses(tokens, first, last)
                for parts, operator in chains:
                    for n, (a, b) in enumerate(parts):
                        clause_start, clause_end = span(a, b)
                        if n + 1 < len(parts):
                            cut_end = tokens[parts[n + 1][0]].start
                            cut_start = clause_start
                        else:
                            cut_start = tokens[parts[n - 1][1] - 1].end
                            cut_end = clause_end
                        add("drop", cut_start, cut_end, "",
                            "`{}` from `{}`".format(collapse(text[clause_start:clause_end]), collapse(whole)))
                for i in range(first, last):
                    swap = {"<": "<=", "<=": "<", ">": ">=", ">=": ">"}.get(tokens[i].text)
                    if swap and tokens[i].kind == "op":
                        add("off-by-one", tokens[i].start, tokens[i].end, swap,
                            "`{}` made `{}` in `{}`".format(tokens[i].text, swap, collapse(whole)))
            # Early returns: any return but one that ends the body.
            for i in range(open_at + 1, close_at):
                if tokens[i].text != "return":
                    continue
                end = i
                while tokens[end].text != ";":
                    end += 1
                if end + 1 == close_at:
                    continue
                start = tokens[i].start
                add("no-return", start, tokens[end].end, ";", "`{}`".format(collapse(text[start:tokens[end].end])))
            counted = {}
            for mutant in local:
                counted[mutant.name] = counted.get(mutant.name, 0) + 1
                if counted[mutant.name] > 1:
                    mutant.name += " (#{})".format(counted[mutant.name])
                    mutant.id = hashlib.sha1(mutant.name.encode()).hexdigest()[:7]
            made.extend(local)
        for label, written_source, function, before, after in WRITTEN:
            if written_source != source:
                continue
            at = text.find(before)
            if at < 0 or text.count(before) != 1:
                raise SystemExit("mutants: the written fault {} no longer fits src/{}: its text is not there once"
                                 .format(label, source))
            made.append(Mutant(source, function, "written", line_of(at), at, at + len(before), after,
                               "{}: `{}` made `{}`".format(label, collapse(before), collapse(after)), label))
    for label, name in NAMED.items():
        for mutant in made:
            if mutant.name == name:
                mutant.id = label
                break
        else:
            raise SystemExit("mutants: the change named {} is no longer one the sweep makes: {}".format(label, name))
    return made


def find(root, wanted):
    """The change whose id, name or written name is wanted, from the sweep's list."""
    for mutant in mutants_of(root):
        if wanted in (mutant.id, mutant.name):
            return mutant
    return None


# ---------------------------------------------------------------- the builds

def jobs_allowed(given):
    """--jobs, else JOBS, else one for each CPU the process may run on; never more."""
    cpus = len(os.sched_getaffinity(0))
    if not given and os.environ.get("JOBS", "").isdigit():
        given = int(os.environ["JOBS"])
    return max(1, min(given, cpus)) if given else cpus


# The children running now, so that a sweep stopped ends them, by their ids.
RUNNING = set()
RUNNING_LOCK = threading.Lock()


def run(command, limit, stdout=None, stderr=None, check=False, cwd=None, text=None, errors=None):
    process = subprocess.Popen(command, stdout=stdout, stderr=stderr, cwd=cwd, text=text, errors=errors)
    with RUNNING_LOCK:
        RUNNING.add(process)
    try:
        out, _ = process.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise
    finally:
        with RUNNING_LOCK:
            RUNNING.discard(process)
    if check and process.returncode != 0:
        raise subprocess.CalledProcessError(process.returncode, command)
    return subprocess.CompletedProcess(command, process.returncode, out)


def end_children(signum, frame):
    with RUNNING_LOCK:
        for process in list(RUNNING):
            process.kill()
    sys.exit("mutants: stopped (signal {}); its processes are ended".format(signum))


class Build:
    """The host tests and histories built once from the checkout, and for each change
    the recipe to build them again with one file of the program compiled anew."""

    def __init__(self, root, folder, jobs):
        self.root, self.folder = root, folder
        run(["cmake", "-S", root, "-B", folder, "-DCMAKE_BUILD_TYPE=Debug", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"],
            BUILD_LIMIT_S, check=True, stdout=subprocess.DEVNULL)
        run(["cmake", "--build", folder, "-j", str(jobs), "--target", "host_tests", "histories"], BUILD_LIMIT_S,
            check=True, stdout=subprocess.DEVNULL)
        self.compile = {}
        for entry in json.load(open(os.path.join(folder, "compile_commands.json"))):
            source = os.path.relpath(entry["file"], root)
            if source.startswith("src" + os.sep):
                self.compile[os.path.basename(source)] = (entry["directory"], shlex.split(entry["command"]),
                                                          entry["file"], entry.get("output"))
        self.links = {}
        for target in ("host_tests", "histories"):
            line = open(os.path.join(folder, "CMakeFiles", target + ".dir", "link.txt")).read().strip()
            self.links[target] = shlex.split(line)
        self.library = os.path.join(folder, "libprogram.a")

    def rebuild(self, mutant, text, scratch):
        """The tests, built in scratch with mutant's file as changed: None, or why not."""
        directory, command, original, _ = self.compile[mutant.source]
        changed = os.path.join(scratch, "src", mutant.source)
        os.makedirs(os.path.dirname(changed), exist_ok=True)
        with open(changed, "w", encoding="utf-8") as out:
            out.write(mutant.apply(text))
        member = os.path.basename(original) + ".o"
        obj = os.path.join(scratch, member)
        argv = []
        skip = False
        for n, word in enumerate(command):
            if skip:
                skip = False
                continue
            if word == "-o":
                argv += ["-o", obj]
                skip = True
            elif word == original or (word == os.path.relpath(original, directory)):
                argv.append(changed)
            else:
                argv.append(word)
        # The changed copy finds the program's headers where the original does.
        argv.insert(1, "-iquote" + os.path.join(self.root, "src"))
        compiled = run(argv, COMPILE_LIMIT_S, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True, errors="replace")
        if compiled.returncode != 0:
            return "does not compile: " + (compiled.stdout.strip().splitlines() or ["?"])[0][:200]
        library = os.path.join(scratch, "libprogram.a")
        shutil.copyfile(self.library, library)
        run(["ar", "r", library, obj], COMPILE_LIMIT_S, check=True, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        for target, command in self.links.items():
            argv = []
            skip = False
            for word in command:
                if skip:
                    skip = False
                    continue
                if word == "-o":
                    argv += ["-o", os.path.join(scratch, target)]
                    skip = True
                elif word == "libprogram.a" or word == self.library:
                    argv.append(library)
                else:
                    argv.append(word)
            linked = run(argv, COMPILE_LIMIT_S, cwd=self.folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, errors="replace")
            if linked.returncode != 0:
                return "does not link: " + (linked.stdout.strip().splitlines() or ["?"])[0][:200]
        return None


def first_failure(output):
    failed = re.search(r"^\[  FAILED  \] ([^\s,]+)", output, re.M)
    if failed:
        return failed.group(1)
    names = re.findall(r"^\[ RUN      \] (\S+)", output, re.M)
    if "AddressSanitizer" in output or "runtime error" in output:
        return (names[-1] if names else "?") + " (the sanitizer stopped it)"
    return (names[-1] if names else "?") + " (the tests ended with an error)"


def host_tests(binary, scratch, limit, shard=None, tests=None):
    """The first test that failed, or None; tests is a --gtest_filter."""
    environment = dict(os.environ)
    if shard:
        environment.update(GTEST_SHARD_INDEX=str(shard[0]), GTEST_TOTAL_SHARDS=str(shard[1]))
    try:
        process = subprocess.Popen([binary, "--gtest_fail_fast"] + (["--gtest_filter=" + tests] if tests else []),
                                   cwd=scratch, env=environment,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
        with RUNNING_LOCK:
            RUNNING.add(process)
        try:
            out, _ = process.communicate(timeout=limit)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            return "the host tests did not end within {:.0f} s".format(limit)
    finally:
        with RUNNING_LOCK:
            RUNNING.discard(process)
    return None if process.returncode == 0 else first_failure(out)


def histories(binary, count, seed, limit):
    """The first promise a history broke, or None; the histories stop there."""
    process = subprocess.Popen([binary, "--histories", str(count), "--seed", str(seed), "--tally", "yes"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    with RUNNING_LOCK:
        RUNNING.add(process)
    timer = threading.Timer(limit, process.kill)
    timer.start()
    try:
        for line in process.stdout:
            failed = re.match(r"FAILED: the history of seed (\d+): (.*)", line)
            if failed:
                process.kill()
                promise = re.match(r"(R\d+\w?)", failed.group(2))
                return "history {} ({})".format(failed.group(1), promise.group(1) if promise else failed.group(2)[:80])
        process.wait()
    finally:
        timer.cancel()
        process.stdout.close()
        process.wait()
        with RUNNING_LOCK:
            RUNNING.discard(process)
    if process.returncode not in (0, 1):
        return "the histories ended with {} (seed {} on)".format(process.returncode, seed)
    return None


# ---------------------------------------------------------------- the sweep

def baseline(folder, jobs, args):
    """How long each stage takes without a change, side by side as the sweep runs them:
    each stage's limit for a change is that many times as long, and a minute."""
    binary = os.path.join(folder, "host_tests")
    stages = [("the quicker host tests", lambda: host_tests(binary, folder, BUILD_LIMIT_S, tests=QUICK)),
              ("the histories", lambda: histories(os.path.join(folder, "histories"), args.histories, args.seed,
                                                  BUILD_LIMIT_S))]
    stages += [(tests, (lambda tests: lambda: host_tests(binary, folder, BUILD_LIMIT_S, tests=tests))(tests))
               for tests in SLOW_TESTS]

    def timed(stage):
        began = time.time()
        return stage[1](), time.time() - began

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        done = list(pool.map(timed, stages))
    limits = []
    for (name, _), (failed, took) in zip(stages, done):
        if failed:
            sys.exit("mutants: {} fail without any change ({}): mend that first".format(name, failed))
        limits.append(SLOWER_THAN_EVER * took + 60)
    print("without a change: " + ", ".join("{} {:.0f} s".format(name, took) for (name, _), (_, took)
                                           in zip(stages, done)), flush=True)
    return limits


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--jobs", type=int)
    parser.add_argument("--only", help="only the changes whose name or id contains this")
    parser.add_argument("--histories", type=int, default=HISTORIES)
    parser.add_argument("--seed", type=int, default=FIRST_SEED)
    parser.add_argument("--ids", help="only the changes whose ids a file lists, one to a line")
    parser.add_argument("--list", action="store_true", help="list the changes, run nothing")
    parser.add_argument("--build", help="the scratch build's folder (kept between sweeps)")
    parser.add_argument("--report", help="where the report is written too")
    parser.add_argument("--reuse", help="an earlier sweep's output: what it caught or could not build is taken "
                                        "as so (the tests only grow), the rest swept again")
    args = parser.parse_args()

    everything = mutants_of(ROOT)
    chosen = [m for m in everything if not args.only or args.only in m.name or m.id == args.only]
    if args.ids:
        wanted = set(open(args.ids).read().split())
        chosen = [m for m in chosen if m.id in wanted]
        args.only = args.only or "the changes " + args.ids + " lists"
    if args.list:
        for mutant in chosen:
            print("{} src/{}:{} {}".format(mutant.id, mutant.source, mutant.line, mutant.name))
        print("{} changes".format(len(chosen)))
        return 0
    unknown = [name for name in EQUIVALENT if name not in {m.name for m in everything}]

    jobs = jobs_allowed(args.jobs)
    folder = args.build or os.path.join(ROOT, "build", "mutants", "host")
    started = time.time()
    print("mutants: {} changes of the decisions of {} functions in {} files of src/, {} jobs; building the tests "
          "once".format(len(chosen), sum(len(names) for names in SCOPE.values()), len(SCOPE), jobs), flush=True)
    build = Build(ROOT, folder, jobs)
    sources = {name: open(os.path.join(ROOT, "src", name), encoding="utf-8").read() for name in SCOPE}

    signal.signal(signal.SIGTERM, end_children)
    signal.signal(signal.SIGINT, end_children)
    # The tests as they are must pass, or every change would look caught; how long they
    # take, in shards side by side, gives each change its limit. A sweep of some
    # changes only (--only) takes that on trust, with the build's limit.
    limits = [BUILD_LIMIT_S] * (2 + len(SLOW_TESTS))
    if not args.only:
        limits = baseline(folder, jobs, args)
    earlier = {}
    if args.reuse:
        for line in open(args.reuse, encoding="utf-8"):
            found = re.match(r"\s*\d+ s  (caught by the host tests|caught by the histories|not built)\s+(\S+) src/", line)
            if found:
                earlier[found.group(2)] = found.group(1)

    scratch_root = tempfile.mkdtemp(prefix="mutants-")
    free = [os.path.join(scratch_root, "job{}".format(n)) for n in range(jobs)]
    lock = threading.Lock()
    results = {}

    def sweep(mutant):
        with lock:
            scratch = free.pop()
        try:
            shutil.rmtree(scratch, ignore_errors=True)
            os.makedirs(scratch)
            began = time.time()
            why = None if mutant.id in earlier else build.rebuild(mutant, sources[mutant.source], scratch)
            if mutant.id in earlier:
                outcome = (earlier[mutant.id], "as in " + args.reuse)
            elif why:
                outcome = ("not built", why)
            else:
                tests = os.path.join(scratch, "host_tests")
                outcome = ("survived", "")
                caught = host_tests(tests, scratch, limits[0], tests=QUICK)
                if caught:
                    outcome = ("caught by the host tests", caught)
                else:
                    caught = histories(os.path.join(scratch, "histories"), args.histories, args.seed, limits[1])
                    if caught:
                        outcome = ("caught by the histories", caught)
                for slow, limit in zip(SLOW_TESTS, limits[2:]):
                    if outcome[0] != "survived":
                        break
                    caught = host_tests(tests, scratch, limit, tests=slow)
                    if caught:
                        outcome = ("caught by the host tests", caught)
            results[mutant.id] = outcome
            with lock:
                status = outcome[0]
                if status == "survived" and mutant.name in EQUIVALENT:
                    status = "equivalent"
                print("{:>4.0f} s  {:<24} {} src/{}:{} {}{}".format(
                    time.time() - began, status, mutant.id, mutant.source, mutant.line, mutant.name,
                    ": " + outcome[1] if outcome[1] else ""), flush=True)
        finally:
            with lock:
                free.append(scratch)

    try:
        with ThreadPoolExecutor(max_workers=jobs) as pool:
            list(pool.map(sweep, chosen))
    finally:
        shutil.rmtree(scratch_root, ignore_errors=True)

    took = time.time() - started
    by = {}
    for mutant in chosen:
        by.setdefault(results[mutant.id][0], []).append(mutant)
    survivors = [m for m in by.get("survived", []) if m.name not in EQUIVALENT]
    equivalent = [m for m in by.get("survived", []) if m.name in EQUIVALENT]
    wrongly = [m for m in chosen if m.name in EQUIVALENT and results[m.id][0].startswith("caught")]
    lines = ["", "The sweep: {} changes in {:.0f} min with {} jobs.".format(len(chosen), took / 60, jobs)]
    for status in ("caught by the host tests", "caught by the histories", "not built"):
        lines.append("  {}: {}".format(status, len(by.get(status, []))))
    tests = {}
    for mutant in by.get("caught by the host tests", []):
        if results[mutant.id][1].startswith("as in "):
            continue
        suite = results[mutant.id][1].split(".")[0].split("/")[-1]
        tests[suite] = tests.get(suite, 0) + 1
    for suite, count in sorted(tests.items(), key=lambda item: -item[1]):
        lines.append("    {:>4}  {}".format(count, suite))
    lines.append("  survived, and listed as equivalent: {}".format(len(equivalent)))
    lines.append("  survived, and not listed: {}".format(len(survivors)))
    for mutant in survivors:
        lines.append("    {} src/{}:{} {}".format(mutant.id, mutant.source, mutant.line, mutant.name))
    for mutant in wrongly:
        lines.append("  listed as equivalent, yet {}: {}".format(results[mutant.id][0], mutant.name))
    for name in unknown:
        lines.append("  listed as equivalent, and no longer a change the sweep makes: " + name)
    report = "\n".join(lines)
    print(report)
    if args.report:
        with open(args.report, "w", encoding="utf-8") as out:
            out.write(report + "\n")
    return 1 if survivors or wrongly or (unknown and not args.only) else 0


if __name__ == "__main__":
    sys.exit(main())
