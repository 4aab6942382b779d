#!/usr/bin/env python3
"""The region fill against OpenCV's cv::floodFill, in one run of korvell_bench: the same five
pictures, the same restore before every call, both pictures out checked equal by the benchmark
itself. Prints each case's medians and the ratio peer / fill, with and without the restore.

    python3 bench/fill_peer.py [KORVELL_BENCH] [REPETITIONS]
"""
import json
import subprocess
import sys

NAMES = ["empty screen", "radius-24 disc", "radius-100 disc", "40% random border", "one enclosed pixel"]
GOALS = {0: 1.5, 1: 10.0, 2: 1.5, 3: 1.5}


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else "build-bench/bench/korvell_bench"
    repetitions = sys.argv[2] if len(sys.argv) > 2 else "5"
    r = subprocess.run([bench, "--benchmark_filter=BM_fill_region/|BM_cv_flood_fill/|BM_fill_restore_only/",
                        f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true",
                        "--benchmark_format=json"], capture_output=True, text=True, check=True)
    medians = {}
    for b in json.loads(r.stdout)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"{b['name']}: {b.get('error_message')}")
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"] if b["time_unit"] == "ns" else None
    met = True
    print(f"{'case':20} {'fill':>10} {'cv::floodFill':>14} {'restore':>9} {'ratio':>6} {'net':>6}  goal")
    for i, name in enumerate(NAMES):
        fill, peer, rest = (medians[f"{k}/{i}"] for k in ("BM_fill_region", "BM_cv_flood_fill", "BM_fill_restore_only"))
        ratio = peer / fill
        net = (peer - rest) / (fill - rest) if fill > rest else float("inf")
        goal = GOALS.get(i)
        ok = goal is None or ratio >= goal
        met = met and ok
        print(f"{name:20} {fill / 1000:8.2f}us {peer / 1000:12.2f}us {rest / 1000:7.2f}us {ratio:5.1f}x {net:5.1f}x"
              f"  {'' if goal is None else f'{goal}x ' + ('met' if ok else 'NOT met')}")
    sys.exit(0 if met else 1)


if __name__ == "__main__":
    main()
