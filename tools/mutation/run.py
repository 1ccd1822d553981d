#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Mutation testing: does the suite notice each fault of a list put into the code?

    tools/mutation/run.py                      # every mutant of tools/mutation/mutants.toml
    tools/mutation/run.py --only pem-line-cache der-length-form -j 8

Each mutant replaces one exact text of one file. The runner checks the whole
list first (every file there, every text found exactly once), builds and
tests the unchanged code once in a build tree of its own (build-mutation/,
configured as the default preset is, warnings not fatal), then for each
mutant: changes the file, rebuilds incrementally, runs ctest with a time
limit per test and one for the run, and puts the file back, also on Ctrl-C
(and, after a hard kill, at the next start from the copy it keeps in the
build tree). A table at the end shows each mutant as killed (with the first
failing test), survived, equivalent (survived, and declared so with its
reason) or build-failed.
"""
import argparse
import re
import shutil
import signal
import subprocess
import sys
import time
import tomllib
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
# What gtest_discover_tests prints when a test binary cannot list its tests.
DISCOVERY_FAILED = "Error running test executable."


@dataclass
class Mutant:
    id: str
    file: str
    find: str
    replace: str
    means: str
    equivalent: str | None = None


@dataclass
class Outcome:
    mutant: Mutant
    verdict: str  # killed, survived, equivalent, build-failed
    detail: str
    seconds: float


class Interrupted(Exception):
    pass


def load_mutants(path: Path) -> list[Mutant]:
    with path.open("rb") as f:
        entries = tomllib.load(f).get("mutant", [])
    mutants, errors = [], []
    for number, entry in enumerate(entries, 1):
        unknown = set(entry) - {"id", "file", "find", "replace", "means", "equivalent"}
        missing = {"id", "file", "find", "replace", "means"} - set(entry)
        if unknown or missing:
            errors.append(f"mutant {number} ({entry.get('id', '?')}): "
                          f"missing {sorted(missing)}, unknown {sorted(unknown)}")
            continue
        mutants.append(Mutant(**entry))
    ids = [m.id for m in mutants]
    errors += [f"mutant id {i!r} used twice" for i in sorted({i for i in ids if ids.count(i) > 1})]
    if errors:
        sys.exit(f"{path}:\n  " + "\n  ".join(errors))
    return mutants


def check(mutants: list[Mutant]) -> None:
    """Every file there and every text in it exactly once, or a list of what is wrong."""
    errors = []
    for m in mutants:
        path = ROOT / m.file
        if not path.is_file():
            errors.append(f"{m.id}: no file {m.file} (paths are relative to {ROOT})")
            continue
        count = path.read_text().count(m.find)
        if count != 1:
            errors.append(f"{m.id}: the text {m.find!r} occurs {count} times in {m.file}, "
                          "not exactly once")
        if m.find == m.replace:
            errors.append(f"{m.id}: the replacement is the text itself")
    if errors:
        sys.exit("mutants that cannot be applied:\n  " + "\n  ".join(errors))


def run(command: list[str], timeout: float | None = None) -> tuple[int | None, str]:
    """Exit status (None after the time limit) and the merged output."""
    try:
        done = subprocess.run(command, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, timeout=timeout)
        return done.returncode, done.stdout
    except subprocess.TimeoutExpired as expired:
        output = expired.stdout or ""
        return None, output if isinstance(output, str) else output.decode(errors="replace")


class Build:
    def __init__(self, options: argparse.Namespace):
        self.dir = options.build
        self.options = options
        self.backups = self.dir / "mutation-originals"

    def configure(self) -> None:
        if (self.dir / "CMakeCache.txt").exists():
            return
        status, output = run(["cmake", "--preset", "default", "-B", str(self.dir),
                              "-DSM2_WERROR=OFF"])
        if status != 0:
            sys.exit(f"configure of {self.dir} failed:\n{output}")

    def build(self) -> tuple[bool, str]:
        status, output = run(["cmake", "--build", str(self.dir), "-j", str(self.options.build_jobs)])
        if status != 0 and DISCOVERY_FAILED in output:
            return False, DISCOVERY_FAILED
        # Compiler and linker errors, not command lines that name error_text.o.
        errors = [line for line in output.splitlines() if re.search(r"\berror\b:|Error ", line)]
        return status == 0, (errors[0] if errors else output[-300:]).strip()

    def test(self) -> tuple[bool, str]:
        """Whether the suite passed; else the first failing test."""
        status, output = run(["ctest", "--test-dir", str(self.dir), "-j", str(self.options.jobs),
                              "--timeout", str(self.options.test_timeout), "--stop-on-failure",
                              "--no-tests=error"], timeout=self.options.suite_timeout)
        if status is None:
            return False, f"(the suite's time limit of {self.options.suite_timeout} s)"
        if status == 0:
            return True, ""
        # Results are printed as the tests end: the first failure seen.
        # Skipped and disabled tests are marked with *** too: passed over.
        failed = re.search(
            r"Test +#\d+: (\S+)[^\n]*?\*\*\*(?!Skipped|Not Run)(\w[\w :]*?) +[\d.]+ sec", output)
        if failed:
            name, how = failed.groups()
            return False, name + ("" if how == "Failed" else f" ({how})")
        return False, "(ctest failed: " + output.strip().splitlines()[-1] + ")"

    # The original of a mutated file, kept until it is back in place.
    def save(self, file: str, text: str) -> None:
        copy = self.backups / file
        copy.parent.mkdir(parents=True, exist_ok=True)
        copy.write_text(text)

    def restore_all(self) -> None:
        """Puts back any original an earlier run could not restore."""
        if not self.backups.exists():
            return
        for copy in sorted(p for p in self.backups.rglob("*") if p.is_file()):
            file = copy.relative_to(self.backups)
            (ROOT / file).write_text(copy.read_text())
            print(f"restored {file} from the copy of an interrupted run")
        shutil.rmtree(self.backups)


def apply_and_test(build: Build, m: Mutant) -> Outcome:
    started = time.monotonic()
    path = ROOT / m.file
    original = path.read_text()
    build.save(m.file, original)
    try:
        path.write_text(original.replace(m.find, m.replace, 1))
        built, error = build.build()
        if not built and DISCOVERY_FAILED in error:
            # The build lists each test binary's tests by running it: one
            # that dies before it can do so is a fault the suite noticed.
            verdict, detail = "killed", "(a test binary dies before it lists its tests)"
        elif not built:
            verdict, detail = "build-failed", error
        else:
            passed, detail = build.test()
            verdict = "killed" if not passed else ("equivalent" if m.equivalent else "survived")
            if passed and m.equivalent:
                detail = m.equivalent
            if not passed and m.equivalent:
                detail += "  (declared equivalent, yet killed)"
    finally:
        path.write_text(original)
        shutil.rmtree(build.backups, ignore_errors=True)
    return Outcome(m, verdict, detail, time.monotonic() - started)


def print_table(outcomes: list[Outcome]) -> None:
    width = max([len(o.mutant.id) for o in outcomes] + [6])
    print(f"\n{'mutant':<{width}}  {'verdict':<12}  {'seconds':>7}  first failing test / reason")
    for o in outcomes:
        print(f"{o.mutant.id:<{width}}  {o.verdict:<12}  {o.seconds:7.0f}  {o.detail}")
    counts = {v: sum(o.verdict == v for o in outcomes)
              for v in ("killed", "survived", "equivalent", "build-failed")}
    judged = counts["killed"] + counts["survived"]
    score = f", {100 * counts['killed'] / judged:.0f}% of the judged killed" if judged else ""
    print("\n" + ", ".join(f"{n} {v}" for v, n in counts.items()) + score)
    for o in outcomes:
        if o.verdict == "survived":
            print(f"  survived {o.mutant.id}: {o.mutant.means}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mutants", type=Path, default=ROOT / "tools/mutation/mutants.toml")
    parser.add_argument("--only", nargs="+", metavar="ID", help="run these mutants alone")
    parser.add_argument("--build", type=Path, default=ROOT / "build-mutation")
    parser.add_argument("-j", "--jobs", type=int, default=8, help="tests run at a time")
    parser.add_argument("--build-jobs", type=int, default=8)
    parser.add_argument("--test-timeout", type=int, default=120, help="seconds per test")
    parser.add_argument("--suite-timeout", type=int, default=900, help="seconds per suite run")
    parser.add_argument("--no-baseline", action="store_true",
                        help="skip the run of the unchanged code")
    parser.add_argument("--list", action="store_true", help="check and list the mutants, run none")
    options = parser.parse_args()

    mutants = load_mutants(options.mutants)
    if options.only:
        unknown = sorted(set(options.only) - {m.id for m in mutants})
        if unknown:
            sys.exit(f"no mutant {', '.join(unknown)} in {options.mutants}")
        mutants = [m for m in mutants if m.id in options.only]
    build = Build(options)
    build.restore_all()
    check(mutants)
    if options.list:
        for m in mutants:
            print(f"{m.id}: {m.file}: {m.means}" + (" [equivalent]" if m.equivalent else ""))
        return 0

    def stop(signum, frame):
        raise Interrupted(signal.Signals(signum).name)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)
    outcomes = []
    try:
        build.configure()
        if not options.no_baseline:
            built, error = build.build()
            if not built:
                sys.exit(f"the unchanged code does not build: {error}")
            passed, failing = build.test()
            if not passed:
                sys.exit(f"the unchanged code fails {failing}: mutants would prove nothing")
            print("the unchanged code builds and passes")
        for number, m in enumerate(mutants, 1):
            print(f"[{number}/{len(mutants)}] {m.id}: {m.means}", flush=True)
            outcome = apply_and_test(build, m)
            outcomes.append(outcome)
            print(f"    {outcome.verdict} {outcome.detail}", flush=True)
    except (KeyboardInterrupt, Interrupted) as why:
        print(f"\nstopped ({str(why) or 'interrupted'}); every mutated file is back as it was")
        if outcomes:
            print_table(outcomes)
        return 130
    print_table(outcomes)
    return 0


if __name__ == "__main__":
    sys.exit(main())
