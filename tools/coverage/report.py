#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the suite of the coverage build and reports its coverage per folder of src/.

    tools/coverage/report.py            # cmake --workflow --preset coverage, then the report
    tools/coverage/report.py --no-run   # the report of the last run again

Every process of the run, death-test children included, leaves a profile of
its own in build-coverage/profiles/; they are merged with llvm-profdata-14
and read by llvm-cov-14 against every instrumented program of the build.
No threshold: the figures are there to be looked at. --html DIR writes the
annotated sources as well.
"""
import argparse
import json
import os
import subprocess
import sys
from collections import defaultdict
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PROFDATA = "llvm-profdata-14"
COV = "llvm-cov-14"


def run_suite(build: Path) -> int:
    profiles = build / "profiles"
    for stale in profiles.glob("*.profraw"):
        stale.unlink()  # a profile of older code would not merge
    (build / "coverage.profdata").unlink(missing_ok=True)
    return subprocess.run(["cmake", "--workflow", "--preset", "coverage"], cwd=ROOT).returncode


def merge(build: Path) -> Path:
    """Merges the profiles of the last run into one file, and removes them (a run leaves a GiB)."""
    merged = build / "coverage.profdata"
    raws = sorted((build / "profiles").glob("*.profraw"))
    if not raws:
        if merged.exists():
            return merged
        sys.exit(f"report.py: no profiles in {build / 'profiles'}: run without --no-run first")
    listing = build / "profiles.txt"
    listing.write_text("".join(f"{raw}\n" for raw in raws))
    # A child killed before it wrote its counters leaves a broken profile:
    # it is passed over with a warning, not allowed to sink the rest.
    subprocess.run([PROFDATA, "merge", "-sparse", "-failure-mode=all",
                    f"-input-files={listing}", "-o", merged], check=True)
    for raw in raws:
        raw.unlink()
    print(f"{len(raws)} profiles merged into {merged}")
    return merged


def instrumented_programs(build: Path) -> list[Path]:
    """The build's executables, those of CMake's own checks left out."""
    programs = []
    for path in sorted(build.rglob("*")):
        if "CMakeFiles" in path.parts or not path.is_file() or not os.access(path, os.X_OK):
            continue
        with path.open("rb") as f:
            if f.read(4) == b"\x7fELF":
                programs.append(path)
    return programs


def objects_arguments(programs: list[Path]) -> list[str]:
    arguments = [str(programs[0])]
    for program in programs[1:]:
        arguments += ["-object", str(program)]
    return arguments


def folder_of(filename: str) -> str | None:
    """src/<folder>, or src for the files at its top; None outside src/."""
    try:
        relative = Path(os.path.realpath(filename)).relative_to(ROOT / "src")
    except ValueError:
        return None
    return "src/" + relative.parts[0] if len(relative.parts) > 1 else "src"


def per_folder(merged: Path, programs: list[Path]) -> dict[str, dict[str, list[int]]]:
    exported = subprocess.run(
        [COV, "export", "-summary-only", f"-instr-profile={merged}", *objects_arguments(programs)],
        check=True, capture_output=True, text=True).stdout
    totals: dict[str, dict[str, list[int]]] = defaultdict(
        lambda: {kind: [0, 0] for kind in ("lines", "branches", "functions")})
    for entry in json.loads(exported)["data"][0]["files"]:
        folder = folder_of(entry["filename"])
        if folder is None:
            continue
        for kind in ("lines", "branches", "functions"):
            summary = entry["summary"][kind]
            for total in (totals[folder], totals["all of src"]):
                total[kind][0] += summary["covered"]
                total[kind][1] += summary["count"]
    return totals


def print_table(totals: dict[str, dict[str, list[int]]]) -> None:
    def cell(covered: int, count: int) -> str:
        percent = 100.0 * covered / count if count else 100.0
        return f"{percent:6.1f}% {covered:>5}/{count:<5}"

    print(f"{'folder':<14} {'lines':>18} {'branches':>18} {'functions':>18}")
    order = sorted(name for name in totals if name != "all of src") + ["all of src"]
    for name in order:
        row = totals[name]
        print(f"{name:<14} " + " ".join(f"{cell(*row[kind]):>18}"
                                        for kind in ("lines", "branches", "functions")))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build-coverage")
    parser.add_argument("--no-run", action="store_true", help="report the profiles already there")
    parser.add_argument("--html", type=Path, help="also write the annotated sources to this folder")
    options = parser.parse_args()

    status = 0 if options.no_run else run_suite(options.build)
    merged = merge(options.build)
    programs = instrumented_programs(options.build)
    print_table(per_folder(merged, programs))
    if options.html:
        subprocess.run([COV, "show", "-format=html", f"-output-dir={options.html}",
                        f"-instr-profile={merged}", *objects_arguments(programs),
                        str(ROOT / "src")], check=True)
        print(f"annotated sources in {options.html}/index.html")
    if status != 0:
        print("report.py: the suite failed; the figures are those of a failed run", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
