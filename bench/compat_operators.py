"""Compatibility operators, two builds of the library side by side.

Times each formula of OPERATORS on a synthetic panel (default 3,000 dates x 2,000 instruments)
with two builds of liblumo_factor.so (--before, --after), each in a worker subprocess that
loads the panel once; the two workers take turns formula by formula and the best of --repeat
runs counts. polars' rolling_skew / rolling_kurtosis over instruments are timed in this process
on the same values, and every TSMad row is also set against TSMedian of the same window.

--check instead hashes every output bit of every formula (plus windows 1, 2, 3 and one longer
than the series) on an adversarial panel (NaN runs, ties, both infinities, both zeros, huge
values, short instruments) and compares the two builds.

    <venv>/bin/python bench/compat_operators.py --before base/liblumo_factor.so \\
        --after build/liblumo_factor.so [--check] [--only TSMad]
"""
import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import time

import numpy as np
import pyarrow as pa
import pyarrow.compute as pc

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))

# (formula with {w} for the window, windows timed). Keep it a plain table: rows are added here.
OPERATORS = [
    ("TSSkew($close, {w})", (20, 250, 2000)),
    ("TSKurt($close, {w})", (20, 250, 2000)),
    ("TSMedian($close, {w})", (20, 250, 2000)),
    ("TSMad($close, {w})", (20, 250, 2000)),
]

# polars' counterpart of a formula, timed over instruments: name -> method of the rolling column.
POLARS = {
    "TSSkew": lambda column, w: column.rolling_skew(w),
    "TSKurt": lambda column, w: column.rolling_kurtosis(w),
}

# Extra windows of the hash check: the smallest ones and one longer than the series.
CHECK_WINDOWS = (1, 2, 3)


def panel(rows, instruments):
    """The timing panel: every instrument on every date."""
    from synthetic_panel import make_panel
    return make_panel(instruments, rows, jagged=False)


def adversarial_panel(rows, instruments, seed=11):
    """Close prices with NaN runs, ties, both infinities, both zeros and huge values."""
    rng = np.random.default_rng(seed)
    dates, symbols, closes = [], [], []
    base = np.datetime64("2020-01-01")
    for k in range(instruments):
        length = rows if k % 5 else int(rng.integers(1, 12))  # some instruments shorter than any window
        kind = rng.integers(0, 40, length)
        v = np.round(rng.normal(0.0, 3.0, length) * 2.0) / 2.0  # many ties
        if k % 4 == 3:
            v = rng.normal(0.0, 3.0, length)
        v[kind == 3] = -0.0
        v[kind == 4] = 0.0
        if k % 4 != 2:  # every fourth instrument has only finite values but the huge ones
            v[kind == 0] = np.nan
            v[kind == 1] = np.inf
            v[kind == 2] = -np.inf
        if k % 4 != 3:
            v[kind == 5] = 1.7e308 * rng.choice([-1.0, 1.0], (kind == 5).sum())  # differences overflow
            v[kind == 6] = 1e-310  # subnormal
        if k % 4 == 1:  # values valid in long stretches between NaN runs
            v[kind <= 2] = rng.normal(0.0, 3.0, (kind <= 2).sum())
            for s in rng.integers(0, length, 2):
                v[s:s + int(rng.integers(1, 30))] = np.nan
        if k % 4 == 0 and length > 40:  # a NaN run longer than the short windows
            s = int(rng.integers(0, length - 30))
            v[s:s + 25] = np.nan
        if k % 7 == 0:  # long runs of equal values and zeros of both signs
            v[::2] = 1.25
            v[1::4] = -0.0
        dates.append(base + np.arange(length).astype("timedelta64[D]"))
        symbols.append(np.full(length, f"S{k:04d}"))
        closes.append(v)
    return pa.table({
        "dt": pa.array(np.concatenate(dates).astype("datetime64[us]")),
        "symbol": pa.array(np.concatenate(symbols)),
        "close": pa.array(np.concatenate(closes)),
    })


def output_digest(table):
    column = table.column(table.num_columns - 1).combine_chunks()
    values = np.asarray(column.fill_null(0.0).to_numpy(zero_copy_only=False), dtype=np.float64)
    digest = hashlib.sha256(values.view(np.uint64).tobytes())
    digest.update(np.asarray(pc.is_null(column).to_numpy(zero_copy_only=False), dtype=np.uint8).tobytes())
    return digest.hexdigest()


def worker(args):
    """Loads the panel once, then answers one formula per input line: seconds and digest."""
    from lumo_host import Engine
    table = adversarial_panel(args.rows, args.instruments) if args.check else panel(args.rows, args.instruments)
    with Engine(args.worker) as engine:
        engine.load(table, dateColumn="dt", instrumentColumn="symbol")
        print(json.dumps({"ready": True}), flush=True)
        for line in sys.stdin:
            formula = json.loads(line)
            start = time.perf_counter()
            result = engine.compute_factors([formula], names=["f"]).read_all()
            seconds = time.perf_counter() - start
            print(json.dumps({"seconds": seconds, "digest": output_digest(result) if args.check else None}),
                  flush=True)


class Worker:
    def __init__(self, library, args):
        command = [sys.executable, os.path.abspath(__file__), "--worker", library, "--rows", str(args.rows),
                   "--instruments", str(args.instruments)] + (["--check"] if args.check else [])
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        json.loads(self.process.stdout.readline())

    def run(self, formula):
        self.process.stdin.write(json.dumps(formula) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def polars_seconds(name, window, frame, repeat):
    import polars as pl
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        frame.select(POLARS[name](pl.col("close"), window).over("symbol"))
        best = min(best, time.perf_counter() - start)
    return best


def formulas(args, windows_extra=()):
    for template, windows in OPERATORS:
        if args.only and not re.search(args.only, template):
            continue
        for w in tuple(windows) + tuple(windows_extra):
            yield template.split("(")[0], w, template.format(w=w)


def check(args, before, after):
    extra = CHECK_WINDOWS + (args.rows + 5,)
    failures = 0
    print(f"hash check: {args.instruments} instruments x up to {args.rows} dates, adversarial values")
    print(f"{'formula':<34} {'before':<16} {'after':<16} same")
    for _, _, formula in formulas(args, extra):
        a = before.run(formula)["digest"]
        b = after.run(formula)["digest"]
        failures += a != b
        print(f"{formula:<34} {a[:16]:<16} {b[:16]:<16} {'yes' if a == b else 'NO'}")
    print("all identical" if failures == 0 else f"{failures} formulas differ")
    return failures


def timing(args, before, after):
    import polars as pl
    frame = pl.from_arrow(panel(args.rows, args.instruments)).sort(["symbol", "dt"])
    after_seconds = {}
    print(f"timing: {args.instruments} instruments x {args.rows} dates, best of {args.repeat}")
    print(f"{'formula':<26} {'before':>9} {'after':>9} {'gain':>7} {'polars':>9} {'after/polars':>13}"
          f" {'after/TSMedian':>15}")
    for name, w, formula in formulas(args):
        best = [float("inf"), float("inf")]
        for _ in range(args.repeat):
            best[0] = min(best[0], before.run(formula)["seconds"])
            best[1] = min(best[1], after.run(formula)["seconds"])
        after_seconds[(name, w)] = best[1]
        polars = polars_seconds(name, w, frame, args.repeat) if name in POLARS else None
        median = after_seconds.get(("TSMedian", w)) if name == "TSMad" else None
        print(f"{formula:<26} {best[0]:>8.3f}s {best[1]:>8.3f}s {best[0] / best[1]:>6.1f}x"
              f" {'' if polars is None else f'{polars:.3f}s':>9}"
              f" {'' if polars is None else f'{best[1] / polars:.2f}x':>13}"
              f" {'' if median is None else f'{best[1] / median:.1f}x':>15}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--before", help="liblumo_factor.so of the version before")
    parser.add_argument("--after", help="liblumo_factor.so of this version")
    parser.add_argument("--rows", type=int, default=None, help="dates per instrument (3000; 400 with --check)")
    parser.add_argument("--instruments", type=int, default=None, help="instruments (2000; 300 with --check)")
    parser.add_argument("--repeat", type=int, default=3, help="runs per formula and library; the best counts")
    parser.add_argument("--only", help="regular expression: only the formulas it finds")
    parser.add_argument("--check", action="store_true", help="compare output bits on adversarial data")
    parser.add_argument("--worker", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.rows = args.rows or (400 if args.check else 3000)
    args.instruments = args.instruments or (300 if args.check else 2000)
    if args.worker:
        worker(args)
        return 0
    if not args.before or not args.after:
        parser.error("--before and --after are required")
    before = Worker(args.before, args)
    after = Worker(args.after, args)
    try:
        if args.check:
            return 1 if check(args, before, after) else 0
        timing(args, before, after)
        return 0
    finally:
        before.close()
        after.close()


if __name__ == "__main__":
    sys.exit(main())
