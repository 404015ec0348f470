"""Long series and formula search: Lumo Factor against polars on few instruments with many rows.

Seven shapes, each timed in this process for both contenders (best of --repeat runs, the two taking
turns run by run, so that other work on the machine weighs on both alike):

    long1    1 instrument x 5,000,000 minute bars, 1 factor (Mean($close, 20))
    long8    the same series, 8 factors (Mean, Std, EMA, Max, Min, a 5-bar return, Sum, Corr)
    four1    4 instruments x 1,250,000 minute bars, 1 factor
    four8    the same panel, 8 factors
    first1   1 x 5,000,000 bars, 8 factors, the first request: load, request, read
    first8   8 instruments x 625,000 bars, 8 factors, the first request
    search   formula search: a loaded panel of 1,000 instruments x 2,000 days and 30 requests,
             each with one distinct formula (Mean($close, k), k = 5 .. 34); time per request

Lumo: lf_compute_factors on the loaded dataset and the result stream read fully (read_all); the
load is not timed. polars: the same formulas as expressions .over("symbol") selected, with the date
and instrument columns, from a frame already in memory (sorted as Lumo's result is) and handed to
Arrow (to_arrow). In the search every repetition starts from a fresh load, so that each formula is
compiled once per repetition, as a search that never repeats a formula does, and each result is
dropped before the next request.

The first-request shapes time what a one-shot script (load, one request, done) pays, from the
Arrow table in memory to the result as Arrow: Lumo creates an engine, loads the table, runs the
request and reads its result (the first read of a dataset's results makes its date and instrument
texts, which later requests share); polars makes its frame from the table (pl.from_arrow) and
selects the expressions from it. The table comes in instrument and time order, so polars needs no
sort for Lumo's row order.

Minute bars: timestamps one minute apart (no sessions), a random walk close with open, high, low and
a volume that grows with the size of the move, no NaN. The daily panel of the search comes from
examples/synthetic_panel.py. --scale shrinks every shape (bars per instrument; instruments of the
search) for a quick run.

For each shape the script prints the best and the median wall time of each contender, the CPUs
busy in the best run (process CPU time over wall time, every thread counted), Lumo / polars and,
for the long shapes, Lumo's time for the same request with $close in place of every formula (what
the request and its result columns cost without any window statistic); the peak resident memory
above the level at the start of one extra, untimed run of each contender (the allocators keep
freed pages between shapes, so a later shape may show less than it would alone); and, per factor,
how far the two contenders' values lie apart, and how far each lies from windows summed afresh in
extended precision. Before each shape the script writes and frees a few GiB (--warm-memory, see
end_to_end.py for why).

    <venv>/bin/python bench/long_series.py --library build/liblumo_factor.so [--shapes long1,long8] [--repeat 5] [--scale 0.1]
"""
import argparse
import gc
import os
import platform
import sys
import time

import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa
import pyarrow.compute as pc

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import PeakMemory, cpu_model, cpu_seconds, warm_memory  # noqa: E402
from lumo_host import Engine  # noqa: E402
from synthetic_panel import make_panel  # noqa: E402

close, high, low, volume = pl.col("close"), pl.col("high"), pl.col("low"), pl.col("volume")

# name: (Lumo formula, polars expression before .over("symbol")). The polars side follows the
# windows of docs/expressions.md: Mean, Sum, Max and Min give a value from the first valid row
# (min_samples=1), Std and Corr from the second (min_samples=2), Std divides by count - 1 (ddof=1),
# EMA with a >= 1 is an adjusted average of span a (ewm_mean(span=a, adjust=True)). The data holds
# no NaN, so the two conventions for missing values (Lumo skips NaN, polars skips nulls) never meet.
# Values are not expected to agree to the last bit: the running sums behind Mean, Sum, Std and Corr
# add and drop rows in each library's own order (and Lumo's Corr is scale-free and clamped to
# [-1, 1]); Max, Min and the 5-bar return are exact.
FACTORS = {
    "mean_20": ("Mean($close, 20)", close.rolling_mean(20, min_samples=1)),
    "std_20": ("Std($close, 20)", close.rolling_std(20, min_samples=2, ddof=1)),
    "ema_20": ("EMA($close, 20)", close.ewm_mean(span=20, adjust=True, min_samples=1)),
    "max_20": ("Max($high, 20)", high.rolling_max(20, min_samples=1)),
    "min_20": ("Min($low, 20)", low.rolling_min(20, min_samples=1)),
    "ret_5": ("$close / Ref($close, 5) - 1", close / close.shift(5) - 1),
    "sum_20": ("Sum($volume, 20)", volume.rolling_sum(20, min_samples=1)),
    "corr_20": ("Corr($close, $volume, 20)", pl.rolling_corr(close, volume, window_size=20, min_samples=2)),
}
ONE_FACTOR = ["mean_20"]
SEARCH_WINDOWS = range(5, 35)  # 30 distinct formulas

# name: (instruments, bars per instrument, factors); the search shape is handled apart, and the
# first-request shapes time a whole one-shot run.
SHAPES = {
    "long1": (1, 5_000_000, ONE_FACTOR),
    "long8": (1, 5_000_000, list(FACTORS)),
    "four1": (4, 1_250_000, ONE_FACTOR),
    "four8": (4, 1_250_000, list(FACTORS)),
    "first1": (1, 5_000_000, list(FACTORS)),
    "first8": (8, 625_000, list(FACTORS)),
    "search": (1000, 2000, None),
}
FIRST_REQUEST = ("first1", "first8")
LOAD = {"dateColumn": "dt", "instrumentColumn": "symbol"}


def make_minute_bars(instruments, bars, seed=11, start="2020-01-02 09:30"):
    """A pyarrow Table of minute bars (dt one minute apart, symbol, open, high, low, close, volume),
    instruments one after the other, each in time order."""
    rng = np.random.default_rng(seed)
    times = np.datetime64(start, "ns") + np.arange(bars, dtype=np.int64) * np.timedelta64(60, "s")
    parts = {name: [] for name in ("dt", "symbol", "open", "high", "low", "close", "volume")}
    for i in range(instruments):
        steps = rng.normal(0.0, 0.0006, bars)
        closes = rng.lognormal(3.5, 0.5) * np.exp(np.cumsum(steps))
        opens = np.concatenate([closes[:1], closes[:-1]]) * np.exp(rng.normal(0.0, 0.0001, bars))
        highs = np.maximum(opens, closes) * (1.0 + np.abs(rng.normal(0.0, 0.0003, bars)))
        lows = np.minimum(opens, closes) * (1.0 - np.abs(rng.normal(0.0, 0.0003, bars)))
        volumes = np.round(rng.lognormal(8.0, 0.5) * np.exp(500.0 * np.abs(steps) + rng.normal(0.0, 0.4, bars)))
        parts["dt"].append(times)
        parts["symbol"].append(pa.array(np.full(bars, f"M{i:03d}", dtype=object), type=pa.string()))
        for name, values in (("open", opens), ("high", highs), ("low", lows), ("close", closes), ("volume", volumes)):
            parts[name].append(values)
    return pa.table({
        "dt": pa.array(np.concatenate(parts["dt"]), type=pa.timestamp("ns")),
        "symbol": pa.chunked_array(parts["symbol"]),
        **{name: pa.array(np.concatenate(parts[name]), type=pa.float64())
           for name in ("open", "high", "low", "close", "volume")},
    })


def timed(run):
    """(wall seconds, CPU seconds, result) of one call."""
    gc.collect()
    wall, cpu = time.perf_counter(), cpu_seconds()
    result = run()
    return time.perf_counter() - wall, cpu_seconds() - cpu, result


def record(entry, wall, cpu, result):
    """Adds one timed run to a contender's entry; the CPU share is the best run's."""
    if not entry["walls"] or wall < min(entry["walls"]):
        entry["cpu"] = cpu / wall
    entry["walls"].append(wall)
    entry["result"] = result


def peak_of(run):
    with PeakMemory() as memory:
        result = run()
    del result
    gc.collect()
    return memory.used


def best_of(runs, repeat, memory):
    """Runs each contender `repeat` times, taking turns; returns per contender the wall times, the
    CPU time of the best run, its peak memory (one extra untimed run first) and the last result."""
    out = {name: {"walls": [], "cpu": None, "peak": None, "result": None} for name in runs}
    if memory:
        for name, run in runs.items():
            if name in ("lumo", "polars"):
                out[name]["peak"] = peak_of(run)
    for _ in range(repeat):
        for name, run in runs.items():
            out[name]["result"] = None
            record(out[name], *timed(run))
    return out


def compare(lumo_column, polars_column):
    """(largest absolute difference, largest relative difference, rows finite on one side only)."""
    a = lumo_column.to_numpy(zero_copy_only=False).astype(float)
    b = polars_column.to_numpy(zero_copy_only=False).astype(float)  # nulls become NaN
    finite_a, finite_b = np.isfinite(a), np.isfinite(b)
    both = finite_a & finite_b
    one_side = int(np.count_nonzero(finite_a != finite_b))
    if not both.any():
        return float("nan"), float("nan"), one_side
    diff = np.abs(a[both] - b[both])
    scale = np.maximum(np.abs(a[both]), np.abs(b[both]))
    relative = np.divide(diff, scale, out=np.zeros_like(diff), where=scale > 0)
    return float(diff.max()), float(relative.max()), one_side


REFERENCE_ROWS = 200_000


def exact_reference(table, name):
    """(first row, values): the factor over the full windows of the first instrument's last
    REFERENCE_ROWS rows (where running sums have run longest), each window summed afresh in
    extended precision (two passes for Std and Corr); None where there is no such reference here
    (EMA) or no need for one (Max, Min, the return: exact on both sides)."""
    if name not in ("mean_20", "sum_20", "std_20", "corr_20"):
        return None
    end = pc.sum(pc.equal(table["symbol"], table["symbol"][0])).as_py()
    start = max(0, end - REFERENCE_ROWS)
    windows = {column: np.lib.stride_tricks.sliding_window_view(
        table[column].slice(start, end - start).to_numpy().astype(np.longdouble), 20) for column in ("close", "volume")}
    if name == "mean_20":
        values = windows["close"].mean(axis=1)
    elif name == "sum_20":
        values = windows["volume"].sum(axis=1)
    elif name == "std_20":
        deviations = windows["close"] - windows["close"].mean(axis=1, keepdims=True)
        values = np.sqrt((deviations ** 2).sum(axis=1) / 19)
    else:
        x = windows["close"] - windows["close"].mean(axis=1, keepdims=True)
        y = windows["volume"] - windows["volume"].mean(axis=1, keepdims=True)
        values = (x * y).sum(axis=1) / np.sqrt((x ** 2).sum(axis=1) * (y ** 2).sum(axis=1))
    return start + 19, values


def reference_error(column, reference):
    """Largest relative error of a result column against the reference."""
    first, expected = reference
    values = column.slice(first, len(expected)).to_numpy(zero_copy_only=False).astype(np.longdouble)
    return float(np.max(np.abs(values - expected) / np.maximum(np.abs(expected), np.finfo(float).tiny)))


def same_rows(lumo_table, polars_table):
    """Whether both results list the same instruments and timestamps in the same order."""
    if lumo_table.num_rows != polars_table.num_rows:
        return False
    symbols = pc.all(pc.equal(lumo_table["symbol"].cast(pa.string()), polars_table["symbol"].cast(pa.string())))
    dates = pc.strftime(polars_table["dt"].cast(pa.timestamp("s")), format="%Y-%m-%d %H:%M:%S")
    return bool(symbols.as_py()) and bool(pc.all(pc.equal(lumo_table["dt"].cast(pa.string()), dates)).as_py())


def long_shape(library, instruments, bars, names, args):
    table = make_minute_bars(instruments, bars)
    frame = pl.from_arrow(table).sort(["symbol", "dt"])
    formulas = [FACTORS[name][0] for name in names]
    expressions = [FACTORS[name][1].over("symbol").alias(name) for name in names]
    engine = Engine(library)
    engine.load(table, LOAD)
    warm_memory(args.warm_memory)
    runs = {
        "lumo": lambda: engine.compute_factors(formulas, names=names).read_all(),
        "polars": lambda: frame.select(pl.col("dt"), pl.col("symbol"), *expressions).to_arrow(),
        # The same request with $close for every formula: what the request and its result columns
        # (the date and instrument texts included) cost without any window statistic.
        "lumo_close": lambda: engine.compute_factors(["$close"] * len(names), names=names).read_all(),
    }
    out = best_of(runs, args.repeat, args.memory)
    engine.dispose()
    return (table.num_rows, out, *agreement_of(table, names, out["lumo"]["result"], out["polars"]["result"]))


def first_request_shape(library, instruments, bars, names, args):
    """A one-shot script's whole run: from the Arrow table in memory to the result read as Arrow."""
    table = make_minute_bars(instruments, bars)
    formulas = [FACTORS[name][0] for name in names]
    expressions = [FACTORS[name][1].over("symbol").alias(name) for name in names]

    def lumo():
        # A fresh engine each time: the load, the request and the first read of its results (which
        # makes the dataset's date and instrument texts).
        engine = Engine(library)
        engine.load(table, LOAD)
        result = engine.compute_factors(formulas, names=names).read_all()
        engine.dispose()
        return result

    def polars():
        return pl.from_arrow(table).select(pl.col("dt"), pl.col("symbol"), *expressions).to_arrow()

    warm_memory(args.warm_memory)
    out = best_of({"lumo": lumo, "polars": polars}, args.repeat, args.memory)
    return (table.num_rows, out, *agreement_of(table, names, out["lumo"]["result"], out["polars"]["result"]))


def agreement_of(table, names, lumo, polars):
    """(per factor: name, the two contenders' differences and each one's error against the
    extended-precision windows; whether both list the same rows)."""
    agreement = []
    for name in names:
        reference = exact_reference(table, name)
        errors = ("", "") if reference is None else (reference_error(lumo[name], reference),
                                                    reference_error(polars[name], reference))
        agreement.append((name, *compare(lumo[name], polars[name]), *errors))
    return agreement, same_rows(lumo, polars)


def search_shape(library, instruments, days, args):
    table = make_panel(instruments, days, jagged=False)
    frame = pl.from_arrow(table).sort(["symbol", "dt"])
    engines = []

    def fresh_engine():
        # A fresh load (not timed) for every repetition: each formula is then compiled once per
        # repetition, as in a search that never repeats a formula.
        while engines:
            engines.pop().dispose()
        engine = Engine(library)
        engine.load(table, LOAD)
        engines.append(engine)
        return engine

    def lumo_request(engine, k):
        return engine.compute_factors([f"Mean($close, {k})"], names=[f"mean_{k}"]).read_all()

    def polars_request(k):
        return frame.select(pl.col("dt"), pl.col("symbol"),
                            close.rolling_mean(k, min_samples=1).over("symbol").alias(f"mean_{k}")).to_arrow()

    # Each result is dropped before the next request, as a search that scores and forgets it would.
    def lumo_requests(engine):
        result = None
        for k in SEARCH_WINDOWS:
            result = None
            result = lumo_request(engine, k)
        return result

    def polars_requests():
        result = None
        for k in SEARCH_WINDOWS:
            result = None
            result = polars_request(k)
        return result

    # The load happens outside the timed call: best_of times the requests alone.
    class LumoSearch:
        def __init__(self):
            self.engine = None

        def __call__(self):
            engine, self.engine = self.engine, None
            return lumo_requests(engine or fresh_engine())

        def prepare(self):
            self.engine = fresh_engine()

    lumo_search = LumoSearch()
    warm_memory(args.warm_memory)
    out = {name: {"walls": [], "cpu": None, "peak": None, "result": None} for name in ("lumo", "polars")}
    if args.memory:
        lumo_search.prepare()
        out["lumo"]["peak"] = peak_of(lumo_search)
        out["polars"]["peak"] = peak_of(polars_requests)
    for _ in range(args.repeat):
        for name in ("lumo", "polars"):
            out[name]["result"] = None
            if name == "lumo":
                lumo_search.prepare()
                wall, cpu, result = timed(lumo_search)
            else:
                wall, cpu, result = timed(polars_requests)
            record(out[name], wall, cpu, result)
    count = len(SEARCH_WINDOWS)
    for entry in out.values():
        entry["walls"] = [wall / count for wall in entry["walls"]]
        entry["result"] = None
    # Agreement, untimed: every formula once more on both sides.
    engine = fresh_engine()
    worst = [0.0, 0.0, 0]
    for k in SEARCH_WINDOWS:
        lumo, polars = lumo_request(engine, k), polars_request(k)
        absolute, relative, one_side = compare(lumo[f"mean_{k}"], polars[f"mean_{k}"])
        worst = [max(worst[0], absolute), max(worst[1], relative), worst[2] + one_side]
    rows_agree = same_rows(lumo, polars)
    while engines:
        engines.pop().dispose()
    return table.num_rows, out, [(f"Mean($close, k), k = {SEARCH_WINDOWS[0]}..{SEARCH_WINDOWS[-1]} (worst)", *worst, "", "")], rows_agree


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", required=True, help="path to liblumo_factor.so")
    parser.add_argument("--shapes", default=",".join(SHAPES), help=f"comma-separated, of {', '.join(SHAPES)} (default: all)")
    parser.add_argument("--repeat", type=int, default=3, help="timed runs per contender and shape; the best counts")
    parser.add_argument("--scale", type=float, default=1.0, help="multiplies the bars per instrument (search: the instruments)")
    parser.add_argument("--warm-memory", type=float, default=2.0, metavar="GIB",
                        help="GiB written and freed before each shape (0: none)")
    parser.add_argument("--no-memory", dest="memory", action="store_false",
                        help="skip the extra run per contender that measures peak memory")
    args = parser.parse_args()
    shapes = [shape.strip() for shape in args.shapes.split(",") if shape.strip()]
    unknown = [shape for shape in shapes if shape not in SHAPES]
    if unknown:
        parser.error(f"unknown shape(s): {', '.join(unknown)}")

    print(f"Machine: {cpu_model()}, {os.cpu_count()} logical CPUs, "
          f"{os.sysconf('SC_PHYS_PAGES') * os.sysconf('SC_PAGE_SIZE') / 2**30:.1f} GiB RAM, load average "
          f"{os.getloadavg()[0]:.1f}; Python {platform.python_version()}, polars {pl.__version__}, "
          f"pyarrow {pa.__version__}, pandas {pd.__version__}")
    print(f"Library: {args.library}; best of {args.repeat}, scale {args.scale:g}\n")

    rows = []
    for shape in shapes:
        instruments, length, names = SHAPES[shape]
        if shape == "search":
            instruments = max(1, round(instruments * args.scale))
            total, out, agreement, rows_agree = search_shape(args.library, instruments, length, args)
            label = f"search: {instruments:,} x {length:,}, {len(SEARCH_WINDOWS)} requests (per request)"
        elif shape in FIRST_REQUEST:
            length = max(100, round(length * args.scale))
            total, out, agreement, rows_agree = first_request_shape(args.library, instruments, length, names, args)
            label = f"{shape}: {instruments} x {length:,} bars, {len(names)} factors, first request"
        else:
            length = max(100, round(length * args.scale))
            total, out, agreement, rows_agree = long_shape(args.library, instruments, length, names, args)
            label = f"{shape}: {instruments} x {length:,} bars, {len(names)} factor{'s' if len(names) > 1 else ''}"
        rows.append((label, out, agreement, rows_agree))
        lumo, polars = min(out["lumo"]["walls"]), min(out["polars"]["walls"])
        print(f"{label}: lumo {lumo * 1e3:.1f} ms, polars {polars * 1e3:.1f} ms, lumo / polars {lumo / polars:.2f}"
              f" (load average {os.getloadavg()[0]:.1f})", flush=True)
        for name in out:
            out[name]["result"] = None
        gc.collect()

    def floor(out):
        return f"{min(out['lumo_close']['walls']) * 1e3:.1f}" if "lumo_close" in out else ""

    def ms(walls):
        return f"{min(walls) * 1e3:.1f} ({np.median(walls) * 1e3:.1f})"

    def mib(used):
        return "" if used is None else f"{used / 2**20:.0f}"

    print("\nWall time in ms, best (median) of the runs; CPUs busy in the best run; peak memory in MiB above the start;"
          "\nlumo $close: Lumo's best with $close for every formula (the request and its result columns alone)")
    print(f"{'shape':58} {'lumo':>15} {'polars':>15} {'lumo / polars':>13} {'CPUs lumo':>9} {'polars':>6}"
          f" {'peak lumo':>9} {'polars':>6} {'lumo $close':>11}")
    for label, out, _, _ in rows:
        lumo, polars = out["lumo"], out["polars"]
        print(f"{label:58} {ms(lumo['walls']):>15} {ms(polars['walls']):>15}"
              f" {min(lumo['walls']) / min(polars['walls']):13.2f} {lumo['cpu']:9.1f} {polars['cpu']:6.1f}"
              f" {mib(lumo['peak']):>9} {mib(polars['peak']):>6} {floor(out):>11}")

    print("\nAgreement of Lumo's and polars' values (rows where both are finite; relative: |a - b| / max(|a|, |b|));"
          f"\nlast two columns: largest relative error of each against windows summed afresh in extended precision"
          f"\n(full windows of the last {REFERENCE_ROWS:,} rows of the first instrument)")
    print(f"{'shape / factor':42} {'max abs diff':>12} {'max rel diff':>12} {'finite on one side':>18}"
          f" {'lumo error':>10} {'polars error':>12}")

    def error(value):
        return value if value == "" else f"{value:.1e}"

    for label, _, agreement, rows_agree in rows:
        print(f"{label.split(':')[0]}: " + ("same instruments and timestamps row by row" if rows_agree
                                            else "ROWS DIFFER (instruments or timestamps)"))
        for name, absolute, relative, one_side, lumo_error, polars_error in agreement:
            print(f"  {name:40} {absolute:12.1e} {relative:12.1e} {one_side:18,} {error(lumo_error):>10}"
                  f" {error(polars_error):>12}")


if __name__ == "__main__":
    main()
