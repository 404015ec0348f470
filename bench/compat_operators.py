"""The slow compatibility operators, two builds of the library side by side.

Times every formula of OPERATORS on a dense panel (default 3,000 dates x 2,000 instruments)
with two builds of liblumo_factor.so (--before, --after), each in a worker subprocess that
loads the panel once; the two workers take turns formula by formula and the best of --repeat
runs counts (the Arrow result read included). Every run also hashes its output, so the table
says whether the two builds agree bit for bit on the timed data. polars' rolling_skew /
rolling_kurtosis over instruments are timed in this process on the same values, and every
TSMad row is also set against TSMedian of the same window.

--check instead runs every operator over every series of CHECK_SERIES and every window of
CHECK_WINDOWS (window series for the bands) on an adversarial panel and compares all output
bits of the two builds (an error counts by its message); it fails unless every one is the same.

    <venv>/bin/python bench/compat_operators.py --before /tmp/old.so --after build/liblumo_factor.so
    <venv>/bin/python bench/compat_operators.py --before /tmp/old.so --after build/liblumo_factor.so --check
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))

# (formula with {x} for the series and {w} for the window, series timed, windows timed).
# A plain table: rows are added here. A row without timed windows is only checked.
OPERATORS = [
    ("TSSkew({x}, {w})", "$close", (20, 250, 2000)),
    ("TSKurt({x}, {w})", "$close", (20, 250, 2000)),
    ("TSMedian({x}, {w})", "$close", (20, 250, 2000)),
    ("TSMad({x}, {w})", "$close", (20, 250, 2000)),
    ("TSCount({x}, {w})", "$ret", (20, 2000)),  # $ret is rarely 0 or 1
    ("TSProd({x}, {w})", "$growth", (20, 2000)),
    ("TSDecayLinear({x}, {w})", "$close", (20, 2000)),
    ("TSCorr({x}, TSSequence({w}))", "$close", (20, 2000)),
    ("TSCorr({x}, TSSequence({w}), 5)", "$close", ()),
    ("TSBbUpper({x}, {w})", "$close", ("$w2000", "$wmix")),
    ("TSBbMiddle({x}, {w})", "$close", ("$wmix",)),
    ("TSBbLower({x}, {w})", "$close", (20, 250)),
    # The running sums and moments, which rebuild their state where a far value leaves a window.
    ("TSStd({x}, {w})", "$close", (20, 250)),
    ("TSZScore({x}, {w})", "$close", (20,)),
    ("TSCorr({x}, $growth, {w})", "$close", (20, 250)),
    ("TSCovariance({x}, $growth, {w})", "$close", (20,)),
    ("TSSma({x}, {w})", "$close", (20, 250)),
    ("TSSumIf({x}, {w}, $growth > 1)", "$close", (20,)),
]

# polars' counterpart of an operator, timed over instruments.
POLARS = {
    "TSSkew": lambda column, w: column.rolling_skew(w),
    "TSKurt": lambda column, w: column.rolling_kurtosis(w),
}

# The check: every operator over each series, at each window (the last one longer than every
# instrument) or, for the operators taking a window series, over each window series.
# $close - $ties mixes the data's NaN with those that inf - inf makes.
CHECK_SERIES = ("$close", "$ties", "$growth", "$close - $ties")
CHECK_WINDOWS = (1, 2, 3, 7, 20, 64, 250, 700, 5000)
CHECK_WINDOW_SERIES = ("$wild", "$wsmall", "$wmix", "$wnan", "$wlong")
CHECK_DATES, CHECK_INSTRUMENTS = 900, 160


def table_of(dates, instruments, **columns):
    """Every instrument on every date; columns are (instruments, dates) arrays."""
    dt = np.datetime64("2010-01-04") + np.arange(dates).astype("timedelta64[D]")
    data = {"dt": pa.array(np.tile(dt, instruments).astype("datetime64[ns]")),
            "symbol": pa.array(np.repeat([f"S{k:05d}" for k in range(instruments)], dates))}
    return pa.table({**data, **{name: pa.array(values.ravel()) for name, values in columns.items()}})


def timing_panel(dates, instruments, seed=11):
    """Random walks ($close), their returns ($ret), 1 + each step ($growth); $w2000 is 2,000 on
    every row but a NaN first row of each instrument (so the window series is not static), $wmix
    draws 1,990 to 2,000 on every row."""
    rng = np.random.default_rng(seed)
    steps = rng.normal(0.0, 0.02, (instruments, dates))
    close = 50.0 * np.exp(np.cumsum(steps, axis=1))
    ret = np.full_like(close, np.nan)
    ret[:, 1:] = close[:, 1:] / close[:, :-1] - 1.0
    w2000 = np.full((instruments, dates), 2000.0)
    w2000[:, 0] = np.nan
    wmix = rng.integers(1990, 2001, (instruments, dates)).astype(np.float64)
    return table_of(dates, instruments, close=close, ret=ret, growth=1.0 + steps, w2000=w2000, wmix=wmix)


def adversarial_panel(dates=CHECK_DATES, instruments=CHECK_INSTRUMENTS, seed=5):
    """NaN runs (some longer than the short windows), many ties, long runs of one value, +-inf,
    both zeros, +-1.7e308 (differences overflow), subnormal and tiny magnitudes, NaN with other
    bits than the usual quiet NaN (a changed order of NaN operands shows); instruments that start
    late, some with fewer rows than any window; window series with NaN, +-inf, 0, -0, negative,
    fractional and huge values."""
    rng = np.random.default_rng(seed)
    shape = (instruments, dates)
    payload_nans = list(np.array([0x7FF8DEAD00000001, 0xFFF0000000000BAD], dtype=np.uint64).view(np.float64))
    finite = [0.0, -0.0, 1.7e308, -1.7e308, 1e-310, 5e-324, 1e-300, 1.5]
    specials = np.array(finite + [np.nan, np.inf, -np.inf] + payload_nans)
    close = np.round(rng.normal(0.0, 3.0, shape) * 2.0) / 2.0
    close[3::4] = rng.normal(0.0, 3.0, close[3::4].shape)
    ties = rng.integers(-2, 3, shape).astype(np.float64)
    for values in (close, ties):
        for k in range(instruments):
            hits = rng.random(dates) < 0.04
            # Every fourth instrument has only finite values, the huge and tiny ones included.
            values[k, hits] = rng.choice(np.array(finite) if k % 4 == 2 else specials, hits.sum())
            if k % 4 != 2:
                for start in rng.integers(0, dates, 3):
                    values[k, start:start + rng.integers(1, 40)] = np.nan
    close[::7, ::2] = 1.25  # long runs of equal values and zeros of both signs
    close[::7, 1::4] = -0.0
    ties[:4] = -0.0
    ties[4, ::2] = 0.0
    growth = np.where(rng.random(shape) < 0.02, rng.choice(specials, shape), 1.0 + rng.normal(0.0, 0.05, shape))
    window_values = np.array([np.nan, np.inf, -np.inf, 0.0, -0.0, -3.0, 0.5, 1.0, 1.9, 2.0, 2.5, 5.0, 40.0,
                              1e12, 3e9])
    wnan = np.full(shape, 30.0)
    wnan[:, ::97] = np.nan
    wlong = np.full(shape, 5000.0)
    wlong[:, 1] = 4999.0
    table = table_of(dates, instruments, close=close, ties=ties, growth=growth,
                     wild=rng.choice(window_values, shape), wsmall=rng.integers(1, 6, shape).astype(np.float64),
                     wmix=rng.integers(18, 23, shape).astype(np.float64), wnan=wnan, wlong=wlong)
    keep = np.ones(shape, dtype=bool)
    for k in range(instruments):
        first = dates - int(rng.integers(1, 12)) if k % 5 == 0 else (0 if k % 3 == 0 else (19 * k) % (dates - 60))
        keep[k, :first] = False
    return table.filter(pa.array(keep.ravel()))


def output_digest(table):
    """SHA-256 over every value bit and the null mask of the result's factor column."""
    column = table.column(table.num_columns - 1).combine_chunks()
    digest = hashlib.sha256(np.asarray(column.is_null()).tobytes())
    digest.update(column.fill_null(0.0).to_numpy(zero_copy_only=False).astype(np.float64).view(np.uint64).tobytes())
    return digest.hexdigest()


def worker(args):
    """Loads the panel once, then answers one formula per input line: seconds and digest."""
    from lumo_host import Engine, LumoError
    table = adversarial_panel() if args.check else timing_panel(args.dates, args.instruments)
    with Engine(args.worker) as engine:
        engine.load(table, dateColumn="dt", instrumentColumn="symbol")
        print(json.dumps({"ready": True}), flush=True)
        for line in sys.stdin:
            start = time.perf_counter()
            try:
                result = engine.compute_factors([json.loads(line)], names=["f"]).read_all()
            except LumoError as error:
                print(json.dumps({"seconds": None, "digest": f"error: {error}"}), flush=True)
                continue
            seconds = time.perf_counter() - start
            print(json.dumps({"seconds": seconds, "digest": output_digest(result)}), flush=True)


class Worker:
    def __init__(self, library, args):
        command = [sys.executable, os.path.abspath(__file__), "--worker", library, "--dates", str(args.dates),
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


def formulas(args):
    """(operator, window, formula) of every timed formula, or of every checked one with --check."""
    for template, series, windows in OPERATORS:
        if args.only and not re.search(args.only, template):
            continue
        name = template.split("(")[0]
        if not args.check:
            yield from ((name, w, template.format(x=series, w=w)) for w in windows)
            continue
        checked = CHECK_WINDOW_SERIES if name.startswith("TSBb") else CHECK_WINDOWS
        yield from ((name, w, template.format(x=x, w=w)) for x in CHECK_SERIES for w in checked)


def check(args, before, after):
    print(f"hash check: {CHECK_INSTRUMENTS} instruments x up to {CHECK_DATES} dates, adversarial values")
    runs = [(formula, before.run(formula)["digest"], after.run(formula)["digest"]) for _, _, formula in formulas(args)]
    failures = 0
    for formula, a, b in runs:
        failures += a != b
        print(f"{'same' if a == b else 'DIFFERENT':9} {b[:16]:16}  {formula}")
    print(f"{len(runs) - failures} of {len(runs)} formulas hash the same before and after")
    return failures


def polars_seconds(name, window, frame, repeat):
    import polars as pl
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        frame.select(POLARS[name](pl.col("close"), window).over("symbol"))
        best = min(best, time.perf_counter() - start)
    return best


def timing(args, before, after):
    import polars as pl
    frame = pl.from_arrow(timing_panel(args.dates, args.instruments).select(["dt", "symbol", "close"]))
    print(f"{args.dates:,} dates x {args.instruments:,} instruments, best of {args.repeat}; "
          f"load average {os.getloadavg()[0]:.1f} at the start")
    print("| formula | before | after | before / after | polars | after / polars | after / `TSMedian` | bits |")
    print("|---|---|---|---|---|---|---|---|")
    after_seconds = {}
    for name, w, formula in formulas(args):
        runs = [[before.run(formula), after.run(formula)] for _ in range(args.repeat)]
        b, a = (min(run[side]["seconds"] for run in runs) for side in (0, 1))
        same = all(run[0]["digest"] == run[1]["digest"] for run in runs)
        after_seconds[(name, w)] = a
        polars = polars_seconds(name, w, frame, args.repeat) if name in POLARS else None
        median = after_seconds.get(("TSMedian", w)) if name == "TSMad" else None
        print(f"| `{formula}` | {b:.3f} s | {a:.3f} s | {b / a:.1f}x"
              f" | {'' if polars is None else f'{polars:.3f} s'} | {'' if polars is None else f'{a / polars:.2f}x'}"
              f" | {'' if median is None else f'{a / median:.1f}x'} | {'yes' if same else 'NO'} |", flush=True)
    print(f"load average {os.getloadavg()[0]:.1f} at the end")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--before", help="liblumo_factor.so of the version before")
    parser.add_argument("--after", help="liblumo_factor.so of this version")
    parser.add_argument("--dates", type=int, default=3000, help="dates per instrument of the timing panel")
    parser.add_argument("--instruments", type=int, default=2000, help="instruments of the timing panel")
    parser.add_argument("--repeat", type=int, default=3, help="runs per formula and library; the best counts")
    parser.add_argument("--only", help="regular expression: only the operators whose formula it finds")
    parser.add_argument("--check", action="store_true", help="compare output bits on adversarial data")
    parser.add_argument("--worker", help=argparse.SUPPRESS)
    args = parser.parse_args()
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
