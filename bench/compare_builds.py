"""Times one Google Benchmark executable built from two commits, interleaved (old, new, old,
new, ...), and prints the minimum of each benchmark's time over the runs and new / old.

    python3 bench/compare_builds.py OLD_BINARY NEW_BINARY [--filter REGEX] [--runs N]
                                    [--min-time SECONDS] [--clock real|cpu] [--markdown]

The machine is shared: the minimum over interleaved runs is the figure least moved by other
work, and a ratio within a few percent of 1 is noise unless it repeats.
"""
import argparse
import json
import subprocess
import sys


def run(binary, pattern, min_time, clock):
    command = [binary, f"--benchmark_filter={pattern}", f"--benchmark_min_time={min_time}",
               "--benchmark_format=json"]
    result = subprocess.run(command, check=True, capture_output=True, text=True)
    return {b["name"]: b[f"{clock}_time"] for b in json.loads(result.stdout)["benchmarks"]
            if b.get("run_type", "iteration") == "iteration"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--filter", default=".")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--min-time", default="0.05")
    parser.add_argument("--clock", choices=("real", "cpu"), default="real",
                        help="cpu: the process's own time, less moved by other work on a loaded machine")
    parser.add_argument("--markdown", action="store_true")
    args = parser.parse_args()
    best = {"old": {}, "new": {}}
    for _ in range(args.runs):
        for side in ("old", "new"):
            for name, time in run(getattr(args, side), args.filter, args.min_time, args.clock).items():
                best[side][name] = min(time, best[side].get(name, time))
    names = [n for n in best["new"] if n in best["old"]]
    if args.markdown:
        print("| benchmark | old ms | new ms | new / old |\n|---|---|---|---|")
    for name in names:
        old, new = best["old"][name], best["new"][name]
        if args.markdown:
            print(f"| {name} | {old:.3g} | {new:.3g} | {new / old:.3f} |")
        else:
            print(f"{name:40s} {old:10.3f} {new:10.3f} {new / old:8.3f}")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
