"""Compatibility operators that sum each window afresh, two builds of the library side by side.

Times TSBbUpper with a window series that varies by row, TSCorr against TSSequence (its sequence
path), TSCount of values other than 0/1, TSProd and TSDecayLinear on a dense panel (3,000 dates x
2,000 instruments by default), each formula run on the library before and after a change, each in
its own subprocess, best of --repeat. Every timed run also hashes its output, so the table says
whether the two builds agree bit for bit on the timed data.

--mode hash compares the two builds on adversarial data instead: NaN runs, ties, +-infinity,
signed zeros, huge and tiny magnitudes, instruments shorter than the window, windows of 1 and 2,
and window series with NaN, infinities, zero, negative, fractional and huge values. It prints
one line per formula and fails unless every output bit is the same.

    <venv>/bin/python bench/compat_operators_rest.py --before /tmp/old.so --after build/liblumo_factor.so
    <venv>/bin/python bench/compat_operators_rest.py --before /tmp/old.so --after build/liblumo_factor.so --mode hash
"""
import argparse
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import pyarrow as pa
import pyarrow.ipc as ipc

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
from lumo_host import Engine  # noqa: E402

# The timed formulas: (label, formula). $w2000 is 2,000 on every row but the first of each
# instrument (NaN there), so the window series is not static and each window is summed afresh;
# $wmix varies between 1,990 and 2,000 from row to row.
TIMED = [
    ("TSBbUpper, window 2,000 with a NaN row", "TSBbUpper($close, $w2000)"),
    ("TSBbUpper, window 1,990-2,000 by row", "TSBbUpper($close, $wmix)"),
    ("TSBbMiddle, window 1,990-2,000 by row", "TSBbMiddle($close, $wmix)"),
    ("TSCorr sequence path, 2,000", "TSCorr($close, TSSequence(2000))"),
    ("TSCount (non-0/1), 2,000", "TSCount($ret, 2000)"),
    ("TSProd, 2,000", "TSProd($growth, 2000)"),
    ("TSDecayLinear, 2,000", "TSDecayLinear($close, 2000)"),
    ("TSCount (non-0/1), 20", "TSCount($ret, 20)"),
    ("TSProd, 20", "TSProd($growth, 20)"),
    ("TSDecayLinear, 20", "TSDecayLinear($close, 20)"),
    ("TSCorr sequence path, 20", "TSCorr($close, TSSequence(20))"),
]

HASH_WINDOWS = [1, 2, 3, 7, 20, 64, 250, 700]


def hash_formulas():
    formulas = []
    for w in HASH_WINDOWS:
        formulas += [f"TSCount($x, {w})", f"TSCount($ties, {w})", f"TSProd($x, {w})", f"TSProd($growth, {w})",
                     f"TSDecayLinear($x, {w})", f"TSDecayLinear($ties, {w})"]
        # $x - $ties mixes the data's NaN with those that inf - inf makes.
        formulas += [f"TSDecayLinear($x - $ties, {w})", f"TSCount($x - $ties, {w})"]
        if w >= 2:
            formulas += [f"TSCorr($x, TSSequence({w}))", f"TSCorr($ties, TSSequence({w}), 5)",
                         f"TSCorr($x - $ties, TSSequence({w}))"]
    for band in ("TSBbUpper", "TSBbMiddle", "TSBbLower"):
        for window in ("$wild", "$wsmall", "$wnan", "$wlong"):
            formulas += [f"{band}($x, {window})", f"{band}($ties, {window})"]
    return formulas


def dense_panel(dates, instruments, seed=11):
    """Columns dt, symbol, close (a random walk), ret (its returns), growth (1 + ret), w2000, wmix."""
    rng = np.random.default_rng(seed)
    steps = rng.normal(0.0, 0.02, (instruments, dates))
    close = 50.0 * np.exp(np.cumsum(steps, axis=1))
    ret = np.empty_like(close)
    ret[:, 0] = np.nan
    ret[:, 1:] = close[:, 1:] / close[:, :-1] - 1.0
    w2000 = np.full((instruments, dates), 2000.0)
    w2000[:, 0] = np.nan
    wmix = rng.integers(1990, 2001, (instruments, dates)).astype(np.float64)
    return table_of(dates, instruments, close=close, ret=ret, growth=1.0 + steps, w2000=w2000, wmix=wmix)


def adversarial_panel(dates=900, instruments=48, seed=5):
    """Values with NaN runs, ties, +-infinity, signed zeros, huge and tiny magnitudes; some
    instruments hold only a few rows (shorter than most windows)."""
    rng = np.random.default_rng(seed)
    x = np.round(rng.normal(0.0, 3.0, (instruments, dates)), 1)
    ties = rng.integers(-2, 3, (instruments, dates)).astype(np.float64)
    # NaN with other bits than the usual quiet NaN, so that a changed order of NaN operands shows.
    payload_nans = np.array([0x7FF8DEAD00000001, 0xFFF0000000000BAD], dtype=np.uint64).view(np.float64)
    specials = np.concatenate([[np.nan, np.inf, -np.inf, 0.0, -0.0, 1e308, -1e308, 5e-324, 1e-300, 1.5],
                               payload_nans])
    for values in (x, ties):
        hits = rng.random((instruments, dates)) < 0.03
        values[hits] = rng.choice(specials, hits.sum())
        for row in range(instruments):
            for _ in range(3):
                start = rng.integers(0, dates)
                values[row, start:start + rng.integers(1, 40)] = np.nan
    ties[:4] = -0.0
    ties[4, ::2] = 0.0
    growth = np.where(rng.random((instruments, dates)) < 0.02, rng.choice(specials, (instruments, dates)),
                      1.0 + rng.normal(0.0, 0.05, (instruments, dates)))
    window_values = np.array([np.nan, np.inf, -np.inf, 0.0, -0.0, -3.0, 0.5, 1.0, 1.9, 2.0, 2.5, 5.0, 40.0,
                              1e12, 3e9])
    wild = rng.choice(window_values, (instruments, dates))
    wsmall = rng.integers(1, 6, (instruments, dates)).astype(np.float64)
    wnan = np.full((instruments, dates), 30.0)
    wnan[:, ::97] = np.nan
    wlong = np.full((instruments, dates), 5000.0)
    wlong[:, 1] = 4999.0
    table = table_of(dates, instruments, x=x, ties=ties, growth=growth, wild=wild, wsmall=wsmall, wnan=wnan,
                     wlong=wlong)
    # Jagged: instrument k keeps its rows from date 19 * k on, the last ones only a few rows.
    keep = np.ones((instruments, dates), dtype=bool)
    for k in range(instruments):
        keep[k, :min(dates - 1 - (k % 3), 19 * k)] = False
    return table.filter(pa.array(keep.ravel()))


def table_of(dates, instruments, **columns):
    dt = np.datetime64("2010-01-04") + np.arange(dates).astype("timedelta64[D]")
    data = {"dt": pa.array(np.tile(dt, instruments).astype("datetime64[ns]")),
            "symbol": pa.array(np.repeat([f"S{k:05d}" for k in range(instruments)], dates))}
    for name, values in columns.items():
        data[name] = pa.array(values.ravel())
    return pa.table(data)


def digest(table):
    """SHA-256 over every value bit (and the null mask) of the result's factor columns."""
    h = hashlib.sha256()
    for name in table.column_names:
        column = table.column(name).combine_chunks()
        if not pa.types.is_floating(column.type):
            continue
        h.update(name.encode())
        h.update(np.asarray(column.is_null()).tobytes())
        h.update(column.fill_null(0.0).to_numpy(zero_copy_only=False).astype(np.float64).view(np.uint64).tobytes())
    return h.hexdigest()


def child(args):
    """Runs in a subprocess: loads the panel into the given library and runs each formula."""
    table = ipc.open_file(args.data).read_all()
    results = []
    with Engine(args.library) as engine:
        engine.load(table, dateColumn="dt", instrumentColumn="symbol")
        for formula in json.loads(args.formulas):
            best = None
            for _ in range(args.repeat):
                start = time.perf_counter()
                values = engine.compute_factors([formula], names=["f"]).read_all()
                elapsed = time.perf_counter() - start
                best = elapsed if best is None else min(best, elapsed)
            results.append({"formula": formula, "seconds": best, "digest": digest(values)})
    print(json.dumps(results))


def run_child(library, data, formulas, repeat):
    output = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", "--library", library,
                             "--data", data, "--formulas", json.dumps(formulas), "--repeat", str(repeat)],
                            check=True, capture_output=True, text=True).stdout
    return {r["formula"]: r for r in json.loads(output)}


def write_table(table, folder, name):
    path = os.path.join(folder, name)
    with ipc.new_file(path, table.schema) as writer:
        writer.write_table(table)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", help="library before the change")
    parser.add_argument("--after", help="library after the change")
    parser.add_argument("--mode", choices=["time", "hash"], default="time")
    parser.add_argument("--dates", type=int, default=3000)
    parser.add_argument("--instruments", type=int, default=2000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only", help="run only the timed formulas whose label contains this text")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--library", help=argparse.SUPPRESS)
    parser.add_argument("--data", help=argparse.SUPPRESS)
    parser.add_argument("--formulas", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(args)
        return 0
    with tempfile.TemporaryDirectory() as folder:
        if args.mode == "hash":
            data = write_table(adversarial_panel(), folder, "adversarial.arrow")
            formulas = hash_formulas()
            before = run_child(args.before, data, formulas, 1)
            after = run_child(args.after, data, formulas, 1)
            failures = 0
            for formula in formulas:
                same = before[formula]["digest"] == after[formula]["digest"]
                failures += 0 if same else 1
                print(f"{'same' if same else 'DIFFERENT':9s} {after[formula]['digest'][:16]}  {formula}")
            print(f"{len(formulas) - failures} of {len(formulas)} formulas hash the same before and after")
            return 1 if failures else 0
        timed = [(label, formula) for label, formula in TIMED if not args.only or args.only in label]
        formulas = [formula for _, formula in timed]
        data = write_table(dense_panel(args.dates, args.instruments), folder, "dense.arrow")
        before = run_child(args.before, data, formulas, args.repeat)
        after = run_child(args.after, data, formulas, args.repeat)
        print(f"{args.dates:,} dates x {args.instruments:,} instruments, best of {args.repeat}; "
              f"load average {os.getloadavg()[0]:.1f}")
        print(f"| operator | before | after | before / after | bits |")
        print("|---|---|---|---|---|")
        for label, formula in timed:
            b, a = before[formula], after[formula]
            print(f"| {label} | {b['seconds']:.3f} s | {a['seconds']:.3f} s | {b['seconds'] / a['seconds']:.1f}x | "
                  f"{'same' if b['digest'] == a['digest'] else 'DIFFERENT'} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
