#!/usr/bin/env python3
"""Compiles on its own every file whose alone compile may differ from the last one that passed.

The batched build that make test runs hides a file that compiles only after another file of its
batch (an include or a `namespace fs` it lacks). Compiling all of them alone costs a per-file build
(some 145 CPU-minutes), so this compiles only the files that can have changed since a check passed:

- a file the batched build compiles alone already (it includes its moc output, has options of its
  own, or is first in its batch with nothing put in front of it) needs no second compile;
- for the others, a key covers everything an alone compile reads from the tree: the compiler, the
  command (paths made relative), the file, and every file of the tree or build folder that it can
  include, found by following its #include lines (all of them, whatever #if they sit under). A file
  whose key is listed in the record passed with exactly these inputs and is skipped.

The record (.ci/alone-verified) lists each checked file with its key; a passing run writes it back,
so committing it keeps the next run short. Headers outside the tree (Debian's) are not keyed: an
update of theirs breaks the batched build as soon as this one.

Usage: check-alone.py <root> <build folder, configured with VARDLE_UNITY=OFF> <batched build folder>
Environment: JOBS (parallel compiles), ALONE_ALL=1 (check every file, ignoring the record).
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.M)


def main():
    root, alone_dir, batched_dir = (os.path.realpath(p) for p in sys.argv[1:4])
    record_path = os.path.join(root, ".ci", "alone-verified")
    commands = json.load(open(os.path.join(alone_dir, "compile_commands.json")))
    compiler = compiler_identity(commands)
    batched_alone = files_the_batched_build_compiles_alone(batched_dir)
    scanner = IncludeScanner(root, alone_dir)

    record = {} if os.environ.get("ALONE_ALL") == "1" else read_record(record_path)
    keys = {}
    to_compile = []
    skipped_batched = 0
    for entry in commands:
        source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if not source.startswith(root + os.sep) or source.startswith(alone_dir + os.sep):
            continue  # generated (moc) sources: the batched build compiles the same files
        relative = os.path.relpath(source, root)
        if source in batched_alone:
            skipped_batched += 1
            continue
        arguments = shlex.split(entry["command"])
        key = alone_key(root, alone_dir, compiler, arguments, source, scanner)
        keys[relative] = key
        if record.get(relative) != key:
            to_compile.append((relative, entry["directory"], syntax_only(arguments)))

    print(f"== check-alone: {len(keys) + skipped_batched} files; {skipped_batched} compile alone in the "
          f"batched build, {len(keys) - len(to_compile)} unchanged since they passed, "
          f"{len(to_compile)} to compile alone", flush=True)
    failed = compile_all(sorted(to_compile), int(os.environ.get("JOBS") or os.cpu_count()))
    if failed:
        print(f"check-alone: {len(failed)} files do not compile on their own: {' '.join(failed)}", file=sys.stderr)
        return 1
    write_record(record_path, keys)
    return 0


def compile_only(arguments):
    """The compile without its launcher (ccache and its environment) and the names of what it
    writes (object, dependency file and its targets), which do not change whether it compiles."""
    if "ccache" in arguments:
        arguments = arguments[arguments.index("ccache") + 1:]
    kept = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
        elif argument in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        else:
            kept.append(argument)
    return kept


def syntax_only(arguments):
    """The compile writing nothing, no dependency file either: only whether it compiles."""
    return [a for a in compile_only(arguments) if a not in ("-MD", "-MMD")] + ["-fsyntax-only"]


def compile_all(work, jobs):
    """Runs the compiles, jobs at a time; each one's messages are printed whole when it ends."""
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        runs = {pool.submit(subprocess.run, arguments, cwd=directory, capture_output=True, text=True): name
                for name, directory, arguments in work}
        for done, run in enumerate(concurrent.futures.as_completed(runs), 1):
            result = run.result()
            name = runs[run]
            if result.returncode != 0:
                failed.append(name)
                print(f"FAILED alone: {name}\n{result.stderr}", flush=True)
            elif result.stderr:
                print(result.stderr, end="", flush=True)
            if done % 50 == 0 or done == len(work):
                print(f"[{done}/{len(work)}]", flush=True)
    return sorted(failed)


def compiler_identity(commands):
    """The compiler's own version text: another compiler may need other includes."""
    for entry in commands:
        arguments = shlex.split(entry["command"])
        compiler = next((a for a in arguments if os.path.basename(a) in ("c++", "g++", "clang++")
                         or re.match(r".*[gc]\+\+(-\d+)?$", a)), None)
        if compiler:
            out = subprocess.run([compiler, "--version"], capture_output=True, text=True).stdout
            return out.splitlines()[0] if out else compiler
    return "unknown"


def files_the_batched_build_compiles_alone(batched_dir):
    """Sources the batched build compiles as they are, and first members of batches with no prefix."""
    alone = set()
    path = os.path.join(batched_dir, "compile_commands.json")
    if not os.path.exists(path):
        return alone
    for entry in json.load(open(path)):
        source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if "_batches" + os.sep not in source:
            alone.add(source)
            continue
        with open(source) as batch:
            for line in batch:
                match = re.match(r'#include "(.*)"', line)
                if not match:
                    continue
                member = os.path.realpath(os.path.join(os.path.dirname(source), match.group(1)))
                # A first member that something (the tree paths header) comes before is not alone.
                if not member.endswith("TreePaths.hpp"):
                    alone.add(member)
                break
    return alone


def alone_key(root, alone_dir, compiler, arguments, source, scanner):
    digest = hashlib.sha256()
    digest.update(compiler.encode())
    arguments = compile_only(arguments)
    normal = [argument.replace(alone_dir, "<build>").replace(root, "<root>") for argument in arguments]
    digest.update("\0".join(normal).encode())
    quote_dirs, angle_dirs, forced = include_dirs(arguments, alone_dir)
    for path in sorted(scanner.closure(source, quote_dirs, angle_dirs, forced)):
        digest.update(b"\0" + os.path.relpath(path, root).encode() + b"\0")
        digest.update(scanner.content(path))
    return digest.hexdigest()[:24]


def include_dirs(arguments, directory):
    quote_dirs, angle_dirs, forced = [], [], []
    it = iter(range(len(arguments)))
    for i in it:
        argument = arguments[i]
        for flag, into in (("-iquote", quote_dirs), ("-I", angle_dirs), ("-isystem", angle_dirs),
                           ("-include", forced)):
            if argument == flag and i + 1 < len(arguments):
                into.append(os.path.realpath(os.path.join(directory, arguments[i + 1])))
                next(it, None)
            elif argument.startswith(flag) and len(argument) > len(flag) and flag != "-include":
                into.append(os.path.realpath(os.path.join(directory, argument[len(flag):])))
    return quote_dirs, angle_dirs, forced


class IncludeScanner:
    """Follows #include lines through the files of the tree and build folder (everything else is
    a system header)."""

    def __init__(self, root, build):
        self.roots = (root + os.sep, build + os.sep)
        self.cache = {}
        self.includes = {}
        self.resolved = {}

    def ours(self, path):
        return path.startswith(self.roots)

    def content(self, path):
        if path not in self.cache:
            with open(path, "rb") as f:
                self.cache[path] = f.read()
        return self.cache[path]

    def closure(self, source, quote_dirs, angle_dirs, forced):
        seen = set()
        pending = [source] + [f for f in forced if os.path.exists(f)]
        ours_quote = [d for d in quote_dirs if self.ours(d + os.sep)]
        ours_angle = [d for d in angle_dirs if self.ours(d + os.sep)]
        while pending:
            path = pending.pop()
            if path in seen:
                continue
            seen.add(path)
            for kind, name in self.lines(path):
                found = self.resolve(path, kind, name, ours_quote, ours_angle)
                if found and found not in seen:
                    pending.append(found)
        return seen

    def lines(self, path):
        if path not in self.includes:
            text = self.content(path).decode("utf-8", "replace")
            self.includes[path] = INCLUDE.findall(text)
        return self.includes[path]

    def resolve(self, path, kind, name, quote_dirs, angle_dirs):
        here = os.path.dirname(path) if kind == '"' else ""
        memo = (here, name, tuple(quote_dirs) if here else (), tuple(angle_dirs))
        if memo not in self.resolved:
            candidates = ([here] + quote_dirs if here else []) + angle_dirs
            self.resolved[memo] = next((c for c in (os.path.normpath(os.path.join(d, name)) for d in candidates)
                                        if os.path.isfile(c)), None)
        return self.resolved[memo]


def read_record(path):
    record = {}
    if os.path.exists(path):
        for line in open(path):
            parts = line.split()
            if len(parts) == 2 and not line.startswith("#"):
                record[parts[0]] = parts[1]
    return record


def write_record(path, keys):
    lines = ["# Files that compiled on their own, with the key of what they read (scripts/check-alone.py)."]
    lines += [f"{name} {key}" for name, key in sorted(keys.items())]
    text = "\n".join(lines) + "\n"
    old = open(path).read() if os.path.exists(path) else None
    if old != text:
        with open(path + ".tmp", "w") as f:
            f.write(text)
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    sys.exit(main())
