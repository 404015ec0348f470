"""End-to-end benchmark: the same factor research request in Lumo Factor, pandas and polars.

A synthetic panel (3,000 instruments x 2,000 business days, open/high/low/close/volume), twenty
factors built from time-series and cross-sectional operators, and one IC summary of a momentum
factor against the next 5-day return. Each contender runs in this process, one after the other;
the script prints wall time and peak resident memory above the starting level for each, the
ratios against Lumo Factor, and how far the factor values of the three agree.

Before each contender the script writes and frees a few GiB (--warm-memory): on a virtual machine
that hands freed memory back to its host, the first touch of memory the guest has not used for a
while costs a fault in the host as well, and whoever runs right after another contender freed its
memory would otherwise find it cheaper than whoever runs first. Every contender still allocates its
memory afresh from the kernel, which zeroes each page before the process sees it.

    <venv>/bin/python bench/end_to_end.py --library build/liblumo_factor.so
"""
import argparse
import gc
import os
import platform
import resource
import sys
import threading
import time

import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
from lumo_host import Engine  # noqa: E402
from synthetic_panel import make_panel  # noqa: E402

RET1 = "($close / Ref($close, 1) - 1)"
FACTORS = {
    "ret_1": f"{RET1}",
    "mom_20": "$close / Ref($close, 20) - 1",
    "mom_60": "$close / Ref($close, 60) - 1",
    "rev_5": "-($close / Ref($close, 5) - 1)",
    "ma_gap_20": "$close / Mean($close, 20) - 1",
    "ma_gap_60": "$close / Mean($close, 60) - 1",
    "vol_20": f"Std({RET1}, 20)",
    "vol_60": f"Std({RET1}, 60)",
    "volume_ratio_20": "$volume / Mean($volume, 20)",
    "range_10": "Mean(($high - $low) / $close, 10)",
    "high_gap_20": "$close / Max($high, 20)",
    "low_gap_20": "$close / Min($low, 20)",
    "corr_cv_20": "Corr($close, $volume, 20)",
    "delta_5": "Delta($close, 5) / $close",
    "ret_sum_10": f"Sum({RET1}, 10)",
    "ema_gap_20": "$close / EMA($close, 20) - 1",
    "cs_rank_mom_20": "CSRank($close / Ref($close, 20) - 1)",
    "cs_z_vol_20": f"CSZScore(Std({RET1}, 20))",
    "cs_rank_volume_20": "CSRank($volume / Mean($volume, 20))",
    "cs_z_gap": "CSZScore(($close - $open) / $open)",
}
IC_FACTOR = "$close / Ref($close, 20) - 1"
IC_LABEL = "Ref($close, -5) / $close - 1"
GROUPS = 5


class PeakMemory:
    """Peak resident memory above the level at entry, sampled from /proc every 2 ms."""

    def __init__(self):
        self.page = os.sysconf("SC_PAGE_SIZE")

    def _rss(self):
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * self.page

    def __enter__(self):
        gc.collect()
        self.start = self._rss()
        self.peak = self.start
        self.running = True
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()
        return self

    def _sample(self):
        while self.running:
            self.peak = max(self.peak, self._rss())
            time.sleep(0.002)

    def __exit__(self, *exc):
        self.running = False
        self.thread.join()
        self.peak = max(self.peak, self._rss())
        self.used = self.peak - self.start


# Per contender: load (building the contender's frame or loaded state from the Arrow table),
# factors (values read into the contender's own table) and the IC summary, as (wall seconds,
# CPU seconds of the whole process, every thread counted, like perf stat's task-clock).
PHASES = {}


def warm_memory(gib):
    """Writes and frees gib GiB, so that every contender finds the machine's free memory in the same state."""
    if gib > 0:
        block = np.ones(int(gib * 2**30) // 8)
        del block


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


class Phases:
    """Wall-clock and CPU time of the phases of one contender, recorded into PHASES[name]."""

    def __init__(self, name):
        self.times = PHASES.setdefault(name, {})
        self.last = (time.perf_counter(), cpu_seconds())

    def mark(self, phase):
        now = (time.perf_counter(), cpu_seconds())
        self.times[phase] = (now[0] - self.last[0], now[1] - self.last[1])
        self.last = now


def run_lumo(library, table):
    with Engine(library) as engine:
        phases = Phases("lumo")
        engine.load(table, dateColumn="dt", instrumentColumn="symbol")
        phases.mark("load")
        values = engine.compute_factors(FACTORS.values(), names=FACTORS.keys()).read_all()
        phases.mark("factors")
        summary = engine.compute_ic_summary(IC_FACTOR, IC_LABEL, quantileGroups=GROUPS).read_all()
        phases.mark("ic_summary")
    row = summary.to_pylist()[0]
    return values, {"ic_mean": row["ic_mean"], "rank_ic_mean": row["rank_ic_mean"], "ic_ir": row["ic_ir"],
                    "rank_ic_ir": row["rank_ic_ir"]}


def run_pandas(table):
    phases = Phases("pandas")
    df = table.to_pandas().sort_values(["symbol", "dt"], ignore_index=True)
    phases.mark("load")
    by_symbol = df.groupby("symbol", sort=False)
    by_date = df.groupby("dt", sort=False)

    def rolling(column, window, statistic, min_periods=1):
        roll = by_symbol[column].rolling(window, min_periods=min_periods)
        return getattr(roll, statistic)().reset_index(level=0, drop=True)

    def shift(column, periods):
        return by_symbol[column].shift(periods)

    def cs_rank(values):
        return values.groupby(df["dt"]).rank(pct=True)

    def cs_zscore(values):
        grouped = values.groupby(df["dt"])
        return (values - grouped.transform("mean")) / grouped.transform("std")

    out = pd.DataFrame(index=df.index)
    close = df["close"]
    df["ret_1"] = close / shift("close", 1) - 1
    by_symbol = df.groupby("symbol", sort=False)
    out["ret_1"] = df["ret_1"]
    out["mom_20"] = close / shift("close", 20) - 1
    out["mom_60"] = close / shift("close", 60) - 1
    out["rev_5"] = -(close / shift("close", 5) - 1)
    out["ma_gap_20"] = close / rolling("close", 20, "mean") - 1
    out["ma_gap_60"] = close / rolling("close", 60, "mean") - 1
    out["vol_20"] = rolling("ret_1", 20, "std", 2)
    out["vol_60"] = rolling("ret_1", 60, "std", 2)
    out["volume_ratio_20"] = df["volume"] / rolling("volume", 20, "mean")
    df["range"] = (df["high"] - df["low"]) / close
    by_symbol = df.groupby("symbol", sort=False)
    out["range_10"] = rolling("range", 10, "mean")
    out["high_gap_20"] = close / rolling("high", 20, "max")
    out["low_gap_20"] = close / rolling("low", 20, "min")
    out["corr_cv_20"] = by_symbol[["close", "volume"]].apply(
        lambda g: g["close"].rolling(20, min_periods=2).corr(g["volume"])).reset_index(level=0, drop=True)
    out["delta_5"] = (close - shift("close", 5)) / close
    out["ret_sum_10"] = rolling("ret_1", 10, "sum")
    out["ema_gap_20"] = close / by_symbol["close"].transform(lambda s: s.ewm(span=20).mean()) - 1
    out["cs_rank_mom_20"] = cs_rank(out["mom_20"])
    out["cs_z_vol_20"] = cs_zscore(out["vol_20"])
    out["cs_rank_volume_20"] = cs_rank(out["volume_ratio_20"])
    out["cs_z_gap"] = cs_zscore((close - df["open"]) / df["open"])
    phases.mark("factors")

    # IC summary: per-date Pearson and Spearman IC of mom_20 against the next 5-day return.
    ic_frame = pd.DataFrame({"dt": df["dt"], "f": out["mom_20"], "y": shift("close", -5) / close - 1}).dropna()
    grouped = ic_frame.groupby("dt")
    ic = grouped[["f", "y"]].corr().xs("f", level=1)["y"]
    ranks = grouped[["f", "y"]].rank()
    ranks["dt"] = ic_frame["dt"]
    rank_ic = ranks.groupby("dt")[["f", "y"]].corr().xs("f", level=1)["y"]
    ic_frame["group"] = grouped["f"].transform(lambda s: pd.qcut(s.rank(method="first"), GROUPS, labels=False))
    quantile_returns = ic_frame.groupby(["dt", "group"])["y"].mean().unstack()
    _ = quantile_returns.iloc[:, -1] - quantile_returns.iloc[:, 0]
    summary = {"ic_mean": ic.mean(), "rank_ic_mean": rank_ic.mean(), "ic_ir": ic.mean() / ic.std(),
               "rank_ic_ir": rank_ic.mean() / rank_ic.std()}
    phases.mark("ic_summary")
    return out, summary


def run_polars(table):
    phases = Phases("polars")
    df = pl.from_arrow(table).sort(["symbol", "dt"])
    phases.mark("load")
    close = pl.col("close")
    ret1 = (close / close.shift(1) - 1).over("symbol")

    def over(expression):
        return expression.over("symbol")

    def cs_rank(expression):
        return expression.rank("average").over("dt") / expression.count().over("dt")

    def cs_zscore(expression):
        return (expression - expression.mean().over("dt")) / expression.std().over("dt")

    mom20 = over(close / close.shift(20) - 1)
    # Window expressions do not nest: the cross-sectional factors read finished columns.
    out = df.lazy().with_columns(ret1.alias("ret_1")).with_columns(
        mom20.alias("mom_20"),
        over(close / close.shift(60) - 1).alias("mom_60"),
        over(-(close / close.shift(5) - 1)).alias("rev_5"),
        (close / over(close.rolling_mean(20, min_samples=1)) - 1).alias("ma_gap_20"),
        (close / over(close.rolling_mean(60, min_samples=1)) - 1).alias("ma_gap_60"),
        over(pl.col("ret_1").rolling_std(20, min_samples=2)).alias("vol_20"),
        over(pl.col("ret_1").rolling_std(60, min_samples=2)).alias("vol_60"),
        (pl.col("volume") / over(pl.col("volume").rolling_mean(20, min_samples=1))).alias("volume_ratio_20"),
        over(((pl.col("high") - pl.col("low")) / close).rolling_mean(10, min_samples=1)).alias("range_10"),
        (close / over(pl.col("high").rolling_max(20, min_samples=1))).alias("high_gap_20"),
        (close / over(pl.col("low").rolling_min(20, min_samples=1))).alias("low_gap_20"),
        over(pl.rolling_corr(close, pl.col("volume"), window_size=20, min_samples=2)).alias("corr_cv_20"),
        over((close - close.shift(5)) / close).alias("delta_5"),
        over(pl.col("ret_1").rolling_sum(10, min_samples=1)).alias("ret_sum_10"),
        (close / over(close.ewm_mean(span=20, adjust=True)) - 1).alias("ema_gap_20"),
    ).with_columns(
        cs_rank(pl.col("mom_20")).alias("cs_rank_mom_20"),
        cs_zscore(pl.col("vol_20")).alias("cs_z_vol_20"),
        cs_rank(pl.col("volume_ratio_20")).alias("cs_rank_volume_20"),
        cs_zscore((close - pl.col("open")) / pl.col("open")).alias("cs_z_gap"),
    ).select(list(FACTORS)).collect()
    phases.mark("factors")

    ic_frame = df.select(
        pl.col("dt"), mom20.alias("f"), over(close.shift(-5) / close - 1).alias("y")).drop_nulls()
    per_date = ic_frame.group_by("dt").agg(
        pl.corr("f", "y").alias("ic"),
        pl.corr("f", "y", method="spearman").alias("rank_ic"),
    )
    grouped = ic_frame.with_columns(
        ((pl.col("f").rank("ordinal").over("dt") - 1) * GROUPS // pl.len().over("dt")).alias("group"))
    _ = grouped.group_by(["dt", "group"]).agg(pl.col("y").mean()).pivot(on="group", index="dt", values="y")
    ic = per_date["ic"]
    rank_ic = per_date["rank_ic"]
    summary = {"ic_mean": ic.mean(), "rank_ic_mean": rank_ic.mean(), "ic_ir": ic.mean() / ic.std(),
               "rank_ic_ir": rank_ic.mean() / rank_ic.std()}
    phases.mark("ic_summary")
    return out, summary


def max_difference(a, b):
    a = np.asarray(a, dtype=float)
    b = np.asarray(b, dtype=float)
    both = np.isfinite(a) & np.isfinite(b)
    if not both.any():
        return float("nan")
    return float(np.max(np.abs(a[both] - b[both]) / np.maximum(1.0, np.abs(b[both]))))


def cpu_model():
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", required=True, help="path to liblumo_factor.so")
    parser.add_argument("--instruments", type=int, default=3000)
    parser.add_argument("--days", type=int, default=2000)
    parser.add_argument("--warm-memory", type=float, default=4.0, metavar="GIB",
                        help="GiB written and freed before each contender (0: none)")
    args = parser.parse_args()

    table = make_panel(args.instruments, args.days, jagged=False)
    print(f"Machine: {cpu_model()}, {os.cpu_count()} logical CPUs, "
          f"{os.sysconf('SC_PHYS_PAGES') * os.sysconf('SC_PAGE_SIZE') / 2**30:.1f} GiB RAM; "
          f"Python {platform.python_version()}, pandas {pd.__version__}, polars {pl.__version__}, pyarrow {pa.__version__}")
    print(f"Panel: {args.instruments:,} instruments x {args.days:,} days = {table.num_rows:,} rows; "
          f"{len(FACTORS)} factors and one IC summary ({GROUPS} groups)\n")

    results = {}
    for name, run in (("lumo", lambda: run_lumo(args.library, table)),
                      ("pandas", lambda: run_pandas(table)),
                      ("polars", lambda: run_polars(table))):
        warm_memory(args.warm_memory)
        with PeakMemory() as memory:
            started = time.perf_counter()
            values, summary = run()
            elapsed = time.perf_counter() - started
        results[name] = (elapsed, memory.used, values, summary)
        del values
        gc.collect()

    lumo_time, lumo_memory = results["lumo"][0], results["lumo"][1]
    print(f"{'':8} {'wall time':>10} {'peak memory':>12} {'time / lumo':>12} {'memory / lumo':>14}")
    for name, (elapsed, used, _, _) in results.items():
        print(f"{name:8} {elapsed:9.2f}s {used / 2**20:9.0f} MiB {elapsed / lumo_time:11.1f}x {used / max(lumo_memory, 1):13.1f}x")

    print(f"\n{'phase':12} " + " ".join(f"{name:>8}" for name in PHASES) + "   pandas / lumo   polars / lumo"
          + "   CPUs busy: " + " ".join(f"{name:>6}" for name in PHASES))
    for phase in ("load", "factors", "ic_summary"):
        times = {name: PHASES[name][phase] for name in PHASES}
        wall = {name: spent[0] for name, spent in times.items()}
        print(f"{phase:12} " + " ".join(f"{seconds:7.2f}s" for seconds in wall.values())
              + f"   {wall['pandas'] / wall['lumo']:12.1f}x   {wall['polars'] / wall['lumo']:12.1f}x   "
              + "            " + " ".join(f"{cpu / wall:6.1f}" for wall, cpu in times.values()))
    print("(load: the frame or loaded state built from the Arrow table; factors: values read into each one's table;"
          " CPUs busy: process CPU time over wall time)")

    print("\nIC summary of mom_20 against the next 5-day return:")
    print(f"{'':8} {'ic_mean':>10} {'rank_ic_mean':>13} {'ic_ir':>8} {'rank_ic_ir':>11}")
    for name, (_, _, _, s) in results.items():
        print(f"{name:8} {s['ic_mean']:10.5f} {s['rank_ic_mean']:13.5f} {s['ic_ir']:8.4f} {s['rank_ic_ir']:11.4f}")

    lumo_values = results["lumo"][2]
    pandas_values = results["pandas"][2]
    polars_values = results["polars"][2]
    worst_pandas = max(max_difference(lumo_values[f].to_numpy(zero_copy_only=False), pandas_values[f]) for f in FACTORS)
    worst_polars = max(max_difference(lumo_values[f].to_numpy(zero_copy_only=False), polars_values[f].to_numpy()) for f in FACTORS)
    print(f"\nLargest relative difference of a factor value where both are finite: "
          f"pandas {worst_pandas:.1e}, polars {worst_polars:.1e}")


if __name__ == "__main__":
    main()
