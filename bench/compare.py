#!/usr/bin/env python3
"""The benchmarks of a base commit beside the work tree's, in one alternating run.

    python3 bench/compare.py BASE [--rounds N] [--filter REGEX] [--scratch DIR] [--keep]

BASE (any commit git names) is checked out as a detached git worktree in a scratch folder,
and both it and the work tree (as it is on disk, changes included) are built there in Release
with the benchmarks on. Every benchmark the two korvell_bench binaries share is then run in
ROUNDS rounds, base and work in turn (which goes first alternates), so that a machine shared
with other work slows both alike. Prints, per benchmark, the fastest and the median time of
each side and the ratio work / base of the fastest, and marks those more than 25 % slower.
The scratch folder is a fresh temporary one, removed afterwards with the base's worktree,
unless --scratch names one to keep and reuse (the builds are then incremental: use it while
working on a change; `git worktree prune` after deleting it) or --keep is given.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
SLOWER = 1.25


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def build(source, build_dir, jobs):
    run(["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DKORVELL_BENCH=ON",
         "-DKORVELL_TESTS=OFF", "-DKORVELL_WINDOW=OFF"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build_dir, "-j", str(jobs), "--target", "korvell_bench"], stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "bench", "korvell_bench")


def names(binary):
    out = run([binary, "--benchmark_list_tests=true"], capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def times(binary, shared, min_time):
    pattern = "^(" + "|".join(re.escape(n) for n in shared) + ")$"
    cmd = [binary, f"--benchmark_filter={pattern}", "--benchmark_format=json"]
    if min_time:
        cmd.append(f"--benchmark_min_time={min_time}")
    report = json.loads(run(cmd, capture_output=True, text=True).stdout)
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    result = {}
    for b in report["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"{binary}: {b['name']}: {b.get('error_message')}")
        result[b["name"]] = b["real_time"] * scale[b["time_unit"]]
    return result


def show(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} us"
    return f"{ns:.1f} ns"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("base", help="the commit to compare the work tree with")
    parser.add_argument("--rounds", type=int, default=5, help="alternating rounds (default 5)")
    parser.add_argument("--filter", default="", help="only the shared benchmarks whose name matches")
    parser.add_argument("--min-time", default="", help="--benchmark_min_time for each run (seconds, e.g. 0.5)")
    parser.add_argument("--scratch", help="a folder to build in and keep (reused on the next call)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary scratch folder")
    parser.add_argument("-j", "--jobs", type=int, default=8)
    args = parser.parse_args()

    commit = run(["git", "-C", SOURCE, "rev-parse", "--verify", args.base + "^{commit}"], capture_output=True,
                 text=True).stdout.strip()
    scratch = os.path.abspath(args.scratch) if args.scratch else tempfile.mkdtemp(prefix="korvell-compare-")
    os.makedirs(scratch, exist_ok=True)
    tree = os.path.join(scratch, "base-" + commit[:12])
    try:
        if not os.path.isdir(tree):
            run(["git", "-C", SOURCE, "worktree", "add", "--detach", tree, commit], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
        base = build(tree, os.path.join(scratch, "build-" + commit[:12]), args.jobs)
        work = build(SOURCE, os.path.join(scratch, "build-work"), args.jobs)

        base_names = set(names(base))
        shared = [n for n in names(work) if n in base_names and re.search(args.filter, n)]
        if not shared:
            sys.exit("compare.py: the two builds share no benchmark")
        samples = {side: {n: [] for n in shared} for side in ("base", "work")}
        for r in range(args.rounds):
            order = [("base", base), ("work", work)]
            if r % 2:
                order.reverse()
            for side, binary in order:
                for name, t in times(binary, shared, args.min_time).items():
                    samples[side][name].append(t)
            print(f"round {r + 1} of {args.rounds} done", file=sys.stderr)

        print(f"base {args.base} ({commit[:12]}) against the work tree, {args.rounds} alternating rounds;"
              " times: fastest (median)")
        width = max(len(n) for n in shared)
        print(f"{'benchmark':{width}}  {'base':>22}  {'work':>22}  work/base")
        slower = 0
        for n in shared:
            b, w = samples["base"][n], samples["work"][n]
            ratio = min(w) / min(b)
            mark = "  slower" if ratio > SLOWER else ""
            slower += ratio > SLOWER
            print(f"{n:{width}}  {show(min(b)):>10} ({show(statistics.median(b)):>9})"
                  f"  {show(min(w)):>10} ({show(statistics.median(w)):>9})  {ratio:8.2f}{mark}")
        print(f"{slower} of {len(shared)} more than {round((SLOWER - 1) * 100)} % slower than the base")
    finally:
        if not args.scratch and not args.keep:
            subprocess.run(["git", "-C", SOURCE, "worktree", "remove", "--force", tree], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            shutil.rmtree(scratch, ignore_errors=True)
            subprocess.run(["git", "-C", SOURCE, "worktree", "prune"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
