"""Accuracy of the rolling statistics on series whose level is large against their spread: Lumo
Factor, pandas and polars against a two-pass computation in extended precision, which is itself
checked against exact rational arithmetic (Python's fractions) on a sample of windows. One run.

Series (each a table of instruments with two fields, x and y; the statistics of one series take x,
those of a pair x and y):

    daily    100 instruments x 2,520 daily bars: x a close between about 10 and 500 (2% daily moves
             reverting slowly to a start between 14 and 360), y a volume of 1e5 to 1e6; windows 20
             and 250
    minute   1 instrument x 1,000,000 one-minute bars: x at level 30,000 and y at level 90,000, each
             a random walk of relative moves of 1e-4 (correlated 0.5); windows 20, 240 and 1,440
    trend    1 instrument x 200,000 rows: x = 1e6 + 0.1 t + noise (sd 0.5), y = 2e6 + 0.1 t + noise,
             so that a 20-row window's spread is about 1e-6 of its level; windows 20 and 250
    minute returns, trend less its mean: the remedy, the same statistics of series near 0, each
             written as one formula over the minute bars (`Std($x / Ref($x, 1) - 1, 20)`) or the
             trend (`Std($x - Mean($x, 250), 20)`), as a user writes them. The first return is NaN,
             and one NaN keeps the TA-Lib set's in-house sums NaN to the end of the series: there
             TSStdDev and TSCorrel are NaN on every row, so the returns also take them of
             `CSFillNa(..., 0)`, and TSCorrel of 100 times that (its test for a constant side is
             absolute)

Statistics: the built-in Std, Var, Skew, Kurt, Cov, Corr, Rsquare, Slope and Mean, the TA-Lib
set's TSStdDev and TSCorrel (computed in-house) and the compatibility set's TSStd and TSCorr;
pandas' and polars' rolling functions where they have one (std, var, skew, kurt, cov, corr, mean,
bias-corrected skew and kurt, ddof 1 except TSStdDev's ddof 0). For comparison, four that are
computed afresh for every window: the built-in Mad (mean absolute deviation) and the compatibility
set's TSMad (median absolute deviation), TSSkew and TSKurt (biased).

Errors, at sampled rows whose window is full (every row is computed; the reference is taken at
about 10,000 rows of each series and window):

    Std, Var, TSStdDev, TSStd, Mad, TSMad   relative: |value - reference| / reference
    Mean                        relative to max(|mean|, the window's standard deviation)
    Cov, Slope                  in units of correlation: the error over sx * sy (Cov), over sy / st (Slope)
    Corr, Rsquare, TSCorrel, TSCorr, Skew, Kurt, TSSkew, TSKurt   absolute

A row where the reference is a number and the library gives NaN is counted apart ("NaN rows"), not
in the largest error; a statistic NaN on every sampled row reads "NaN on every row". The last part measures where the built-in Std snaps to 0: windows alternating
level + d and level - d, the smallest d that still gives a non-zero Std, over the level.

    <venv>/bin/python bench/accuracy.py --library build/liblumo_factor.so [--scale 0.1]
"""
import argparse
import math
import os
import sys
import time
from fractions import Fraction

import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
from lumo_host import Engine  # noqa: E402

LOAD = {"dateColumn": "dt", "instrumentColumn": "symbol"}

# name: (Lumo formula with {x}, {y} (the series) and {w}, error kind). The TA-Lib set's window is
# its timeperiod.
STATISTICS = {
    "Std": ("Std({x}, {w})", "relative"),
    "Var": ("Var({x}, {w})", "relative"),
    "Skew": ("Skew({x}, {w})", "absolute"),
    "Kurt": ("Kurt({x}, {w})", "absolute"),
    "Cov": ("Cov({x}, {y}, {w})", "cov"),
    "Corr": ("Corr({x}, {y}, {w})", "absolute"),
    "Rsquare": ("Rsquare({x}, {w})", "absolute"),
    "Slope": ("Slope({x}, {w})", "slope"),
    "Mean": ("Mean({x}, {w})", "mean"),
    "TSStdDev": ("TSStdDev({x}, {w})", "relative"),
    "TSCorrel": ("TSCorrel({x}, {y}, {w})", "absolute"),
    "TSStd": ("TSStd({x}, {w})", "relative"),
    "TSCorr": ("TSCorr({x}, {y}, {w})", "absolute"),
    # Computed afresh for every window, for comparison.
    "Mad": ("Mad({x}, {w})", "relative"),
    "TSMad": ("TSMad({x}, {w})", "relative"),
    "TSSkew": ("TSSkew({x}, {w})", "absolute"),
    "TSKurt": ("TSKurt({x}, {w})", "absolute"),
}

# The TA-Lib set's in-house statistics of a series whose first row is NaN (returns): the remedy
# for the NaN, and for TSCorrel's absolute test for a constant side.
FILLED_STATISTICS = {
    "TSStdDev of CSFillNa(r, 0)": ("TSStdDev(CSFillNa({x}, 0), {w})", "relative"),
    "TSCorrel of CSFillNa(r, 0)": ("TSCorrel(CSFillNa({x}, 0), CSFillNa({y}, 0), {w})", "absolute"),
    "TSCorrel of 100 * CSFillNa(r, 0)": ("TSCorrel(100 * CSFillNa({x}, 0), 100 * CSFillNa({y}, 0), {w})", "absolute"),
}

# The reference a statistic is measured against (TSStdDev: the population deviation).
REFERENCE_OF = {"TSStdDev": "PopStd", "TSCorrel": "Corr", "TSStd": "Std", "TSCorr": "Corr", "TSMad": "MedianAbsDev",
                "TSSkew": "PopSkew", "TSKurt": "PopKurt",
                "TSStdDev of CSFillNa(r, 0)": "PopStd", "TSCorrel of CSFillNa(r, 0)": "Corr",
                "TSCorrel of 100 * CSFillNa(r, 0)": "Corr"}


def pandas_statistics(x, y, w):
    rx = pd.Series(x).rolling(w)
    return {"Std": rx.std(), "Var": rx.var(), "Skew": rx.skew(), "Kurt": rx.kurt(), "Mean": rx.mean(),
            "Cov": rx.cov(pd.Series(y)), "Corr": rx.corr(pd.Series(y)), "TSStdDev": rx.std(ddof=0),
            "TSStd": rx.std(), "TSCorrel": rx.corr(pd.Series(y)), "TSCorr": rx.corr(pd.Series(y))}


def polars_statistics(x, y, w):
    frame = pl.DataFrame({"x": x, "y": y})
    px, py = pl.col("x"), pl.col("y")
    out = frame.select(
        Std=px.rolling_std(w, ddof=1), Var=px.rolling_var(w, ddof=1), Skew=px.rolling_skew(w, bias=False),
        Kurt=px.rolling_kurtosis(w, fisher=True, bias=False), Mean=px.rolling_mean(w),
        Cov=pl.rolling_cov(px, py, window_size=w, ddof=1), Corr=pl.rolling_corr(px, py, window_size=w),
        TSStdDev=px.rolling_std(w, ddof=0))
    result = {name: out[name].to_numpy() for name in out.columns}
    result["TSStd"], result["TSCorrel"], result["TSCorr"] = result["Std"], result["Corr"], result["Corr"]
    return result


def windows_at(values, rows, w):
    """The full windows ending at rows, one per line of a 2-D array."""
    return values[rows[:, None] - (w - 1) + np.arange(w)]


def reference(x, y, rows, w):
    """Every statistic of the windows ending at rows, by two passes in extended precision (long
    double: a level of 1e6 then keeps its deviations to about 1e-13 instead of 1e-10): the mean,
    refined once by the mean of the deviations, then sums of the deviations' powers."""
    result = {}
    for start in range(0, len(rows), 500):
        part = rows[start:start + 500]
        wx = windows_at(x, part, w).astype(np.longdouble)
        wy = windows_at(y, part, w).astype(np.longdouble)
        mx = wx.mean(axis=1)
        my = wy.mean(axis=1)
        mx = mx + (wx - mx[:, None]).mean(axis=1)
        my = my + (wy - my[:, None]).mean(axis=1)
        dx, dy = wx - mx[:, None], wy - my[:, None]
        t = (np.arange(w) - (w - 1) / 2.0).astype(np.longdouble)
        sxx, syy, sxy = (dx * dx).sum(axis=1), (dy * dy).sum(axis=1), (dx * dy).sum(axis=1)
        m2, m3, m4 = sxx / w, (dx ** 3).sum(axis=1) / w, (dx ** 4).sum(axis=1) / w
        stx = (t * dx).sum(axis=1)
        stt = (t * t).sum()
        g2 = m4 / (m2 * m2) - 3.0
        values = {
            "Std": np.sqrt(sxx / (w - 1)), "Var": sxx / (w - 1), "PopStd": np.sqrt(sxx / w),
            "Skew": m3 / m2 ** 1.5 * math.sqrt(w * (w - 1)) / (w - 2),
            "Kurt": ((w + 1) * g2 + 6) * (w - 1) / ((w - 2) * (w - 3)),
            "Cov": sxy / (w - 1), "Corr": sxy / np.sqrt(sxx * syy), "Rsquare": stx * stx / (stt * sxx),
            "Slope": stx / stt, "Mean": mx, "Mad": np.abs(dx).mean(axis=1),
            "MedianAbsDev": np.median(np.abs(wx - np.median(wx, axis=1)[:, None]), axis=1),
            "PopSkew": m3 / m2 ** 1.5, "PopKurt": m4 / (m2 * m2) - 3.0,
            # The scales the errors of Mean, Cov and Slope are measured in.
            "_sx": np.sqrt(sxx / (w - 1)), "_sy": np.sqrt(syy / (w - 1)), "_st": math.sqrt(stt / (w - 1)),
        }
        for name, v in values.items():
            result.setdefault(name, []).append(np.broadcast_to(np.asarray(v, dtype=float), part.shape))
    return {name: np.concatenate(parts) for name, parts in result.items()}


def exact(x, y, row, w):
    """The statistics of one window in rational arithmetic; the roots taken last, in double."""
    fx = [Fraction(v) for v in x[row - w + 1:row + 1]]
    fy = [Fraction(v) for v in y[row - w + 1:row + 1]]
    mx, my = sum(fx) / w, sum(fy) / w
    dx, dy = [v - mx for v in fx], [v - my for v in fy]
    t = [Fraction(2 * k - (w - 1), 2) for k in range(w)]
    sxx, syy = sum(d * d for d in dx), sum(d * d for d in dy)
    sxy, stx, stt = sum(a * b for a, b in zip(dx, dy)), sum(a * b for a, b in zip(t, dx)), sum(a * a for a in t)
    m2, m3, m4 = sxx / w, sum(d ** 3 for d in dx) / w, sum(d ** 4 for d in dx) / w
    g1 = math.copysign(math.sqrt(m3 * m3 / (m2 ** 3)), m3)
    g2 = m4 / (m2 * m2) - 3
    return {
        "Std": math.sqrt(sxx / (w - 1)), "Var": float(sxx / (w - 1)), "PopStd": math.sqrt(sxx / w),
        "Skew": g1 * math.sqrt(w * (w - 1)) / (w - 2), "Kurt": float(((w + 1) * g2 + 6) * (w - 1) / ((w - 2) * (w - 3))),
        "Cov": float(sxy / (w - 1)), "Corr": math.copysign(math.sqrt(sxy * sxy / (sxx * syy)), sxy),
        "Rsquare": float(stx * stx / (stt * sxx)), "Slope": float(stx / stt), "Mean": float(mx),
    }


def errors(values, ref, kind, name):
    """(per-row errors where both are numbers, count of rows where only the reference is one)."""
    expected = ref[REFERENCE_OF.get(name, name)]
    values = np.asarray(values, dtype=float)
    both = np.isfinite(values) & np.isfinite(expected)
    nan_rows = int((~np.isfinite(values) & np.isfinite(expected)).sum())
    diff = np.abs(values - expected)
    if kind == "relative":
        err = diff / np.abs(expected)
    elif kind == "mean":
        err = diff / np.maximum(np.abs(expected), ref["_sx"])
    elif kind == "cov":
        err = diff / (ref["_sx"] * ref["_sy"])
    elif kind == "slope":
        err = diff * ref["_st"] / ref["_sx"]
    else:
        err = diff
    return np.where(both, err, np.nan), nan_rows


def sample_rows(length, w, count, first_valid=0):
    """About count rows whose full window starts at first_valid or later, evenly spread, the last
    row included."""
    step = max(1, (length - first_valid - (w - 1)) // count)
    return np.arange(length - 1, first_valid + w - 2, -step)[::-1]


class Case:
    """One series set: per instrument the arrays x and y (as the library holds them). A derived
    case's statistics take the formula input (with $x, or $y in its place) of those series instead
    of the fields themselves, in one formula each; its rows count from the first row whose input is
    a number, first_valid."""

    def __init__(self, name, series, windows, rows_per_window=10_000, input=None, first_valid=0, statistics=None):
        self.name, self.series, self.windows, self.rows_per_window = name, series, windows, rows_per_window
        self.input, self.first_valid = input, first_valid
        self.statistics = statistics or STATISTICS

    def formula(self, name, w):
        template = self.statistics[name][0]
        if self.input is None:
            return template.format(x="$x", y="$y", w=w)
        return template.format(x=self.input, y=self.input.replace("$x", "$y"), w=w)

    def statistic_series(self, library):
        """Per instrument the arrays the statistics are taken of: the fields, or the input formula's
        values as the library computes them (NaN before first_valid)."""
        if self.input is None:
            return self.series
        x, y = lumo_values(library, self.table(), [self.input, self.input.replace("$x", "$y")])
        series, offset = [], 0
        for sx, _ in self.series:
            series.append((x[offset:offset + len(sx)], y[offset:offset + len(sx)]))
            offset += len(sx)
        return series

    def table(self):
        parts = {"dt": [], "symbol": [], "x": [], "y": []}
        for k, (x, y) in enumerate(self.series):
            # Rows one minute apart: only their order matters to the statistics.
            parts["dt"].append(np.datetime64("2000-01-03T00:00", "m") + np.arange(len(x)).astype("timedelta64[m]"))
            parts["symbol"] += [f"S{k:04d}"] * len(x)
            parts["x"].append(x)
            parts["y"].append(y)
        return pa.table({"dt": pa.array(np.concatenate(parts["dt"]).astype("datetime64[ns]")),
                         "symbol": pa.array(parts["symbol"], pa.string()),
                         "x": np.concatenate(parts["x"]), "y": np.concatenate(parts["y"])})


def lumo_values(library, table, formulas):
    with Engine(library) as engine:
        engine.load(table, LOAD)
        result = engine.compute_factors(formulas).read_all()
    return [result.column(2 + k).to_numpy() for k in range(len(formulas))]


def derived(case, name, formula, first_valid, extra=None):
    """A case whose statistics take the formula (with $x, or $y in its place) of case's series."""
    statistics = dict(STATISTICS, **(extra or {}))
    return Case(name, case.series, case.windows, case.rows_per_window, formula, first_valid, statistics)


def measure(library, case, exact_checks):
    """{statistic: {contender: {window: (largest error, NaN rows)}}}, the growth along a single long
    series and the reference's largest error against the exact values."""
    table = case.table()
    inputs = case.statistic_series(library)
    results = {}
    growth = {}
    reference_error = {}
    per_instrument = max(1, case.rows_per_window // len(case.series))
    for w in case.windows:
        formulas = [case.formula(name, w) for name in case.statistics]
        lumo = lumo_values(library, table, formulas)
        offset = 0
        for index, (x, y) in enumerate(inputs):
            rows = sample_rows(len(x), w, per_instrument, case.first_valid)
            ref = reference(x, y, rows, w)
            others = {"pandas": pandas_statistics(x, y, w), "polars": polars_statistics(x, y, w)}
            for k, name in enumerate(case.statistics):
                kind = case.statistics[name][1]
                contenders = {"Lumo": lumo[k][offset:offset + len(x)]}
                contenders.update({c: np.asarray(v[name])[: len(x)] for c, v in others.items() if name in v})
                for contender, values in contenders.items():
                    err, nan_rows = errors(values[rows], ref, kind, name)
                    by_window = results.setdefault(name, {}).setdefault(contender, {})
                    best, count, sampled = by_window.get(w, (0.0, 0, 0))
                    worst = np.nanmax(err) if np.isfinite(err).any() else 0.0
                    by_window[w] = (max(best, worst), count + nan_rows, sampled + len(rows))
                    if len(case.series) == 1 and contender in ("Lumo", "pandas"):
                        tenth = len(x) // 10
                        first, last = err[rows < tenth], err[rows >= len(x) - tenth]
                        grown = growth.setdefault((name, contender), [0.0, 0.0])
                        grown[0] = max(grown[0], np.nanmax(first) if np.isfinite(first).any() else 0.0)
                        grown[1] = max(grown[1], np.nanmax(last) if np.isfinite(last).any() else 0.0)
            if index == 0:
                # The reference itself, against rational arithmetic on a few of its rows.
                for row_index in np.linspace(0, len(rows) - 1, exact_checks).astype(int):
                    row = int(rows[row_index])
                    truth = exact(x, y, row, w)
                    single = {key: value[row_index:row_index + 1] for key, value in ref.items()}
                    for name in ("Std", "Var", "Skew", "Kurt", "Cov", "Corr", "Rsquare", "Slope", "Mean"):
                        err, _ = errors(np.array([truth[name]]), single, STATISTICS[name][1], name)
                        reference_error[name] = max(reference_error.get(name, 0.0), float(err[0]))
            offset += len(x)
    return results, growth, reference_error


def snap_threshold(library, level, w=20):
    """The smallest d / level for which a window alternating level + d and level - d still gives a
    non-zero Std (by bisection), and what Corr and Rsquare give just below it."""
    def std_and_flat_tests(d):
        k = np.arange(2 * w)
        x = level + d * np.where(k % 2 == 0, 1.0, -1.0)
        y = k.astype(float)
        table = pa.table({"dt": pa.array((np.datetime64("2000-01-03", "D") + k).astype("datetime64[ns]")),
                          "symbol": ["A"] * len(k), "x": x, "y": y})
        std, corr, rsq = lumo_values(library, table, [f"Std($x, {w})", f"Corr($x, $y, {w})", f"Rsquare($x, {w})"])
        return std[-1], corr[-1], rsq[-1]
    low, high = 1e-10, 1e-6
    for _ in range(60):
        middle = math.sqrt(low * high)
        if std_and_flat_tests(middle * level)[0] == 0.0:
            low = middle
        else:
            high = middle
    _, corr, rsq = std_and_flat_tests(low * level)
    spread = high * math.sqrt(w / (w - 1))  # the window's sample standard deviation at the threshold
    return high, spread, corr, rsq


def make_cases(scale):
    rng = np.random.default_rng(2024)
    daily = []
    for _ in range(100):
        days = max(300, int(2520 * scale))
        # 2% daily moves that revert slowly to the start, so that ten years stay between about 10 and 500.
        shocks, log_gap = rng.normal(0, 0.02, days), np.empty(days)
        gap = 0.0
        for k in range(days):
            gap = 0.99 * gap + shocks[k]
            log_gap[k] = gap
        close = np.exp(rng.uniform(np.log(14), np.log(360)) + log_gap)
        volume = np.round(rng.uniform(1e5, 1e6) * np.exp(rng.normal(0, 0.3, days)))
        daily.append((close, volume))
    bars = max(20_000, int(1_000_000 * scale))
    shocks = rng.normal(0, 1e-4, (bars, 2))
    shocks[:, 1] = 0.5 * shocks[:, 0] + math.sqrt(0.75) * shocks[:, 1]
    minute = [(30_000 * np.exp(np.cumsum(shocks[:, 0])), 90_000 * np.exp(np.cumsum(shocks[:, 1])))]
    rows = max(20_000, int(200_000 * scale))
    t = np.arange(rows)
    trend = [(1e6 + 0.1 * t + rng.normal(0, 0.5, rows), 2e6 + 0.1 * t + rng.normal(0, 0.5, rows))]
    return [Case("daily", daily, [20, 250]), Case("minute", minute, [20, 240, 1440]),
            Case("trend", trend, [20, 250])]


def cell(worst, nan_rows, sampled):
    if nan_rows == sampled:
        return "NaN on every row"
    return f"{worst:.1g}" + (f" ({nan_rows} NaN)" if nan_rows else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--library", default="build/liblumo_factor.so")
    parser.add_argument("--scale", type=float, default=1.0, help="fraction of each series' length")
    parser.add_argument("--exact-checks", type=int, default=8, help="windows per series and window checked exactly")
    args = parser.parse_args()
    began = time.perf_counter()
    print(f"pandas {pd.__version__}, polars {pl.__version__}, numpy {np.__version__}")

    cases = make_cases(args.scale)
    minute, trend = cases[1], cases[2]
    cases.append(derived(minute, "minute returns", "$x / Ref($x, 1) - 1", 1, FILLED_STATISTICS))
    cases.append(derived(trend, "trend less its mean", "$x - Mean($x, 250)", 0))
    contenders = ("Lumo", "pandas", "polars")
    all_growth = {}
    for case in cases:
        results, growth, reference_error = measure(args.library, case, args.exact_checks)
        all_growth[case.name] = growth
        rows = sum(len(x) for x, _ in case.series)
        formula = "" if case.input is None else f", statistics of {case.input} in one formula"
        print(f"\n## {case.name}: {len(case.series)} x {rows // len(case.series):,} rows{formula} (largest error; "
              f"Lumo by window {' / '.join(map(str, case.windows))}, pandas and polars over all of them; "
              f"NaN rows where the reference is a number)")
        print("| statistic | " + " | ".join(contenders) + " |")
        print("|---|" + "---|" * len(contenders))
        for name in case.statistics:
            cells = []
            for contender in contenders:
                by_window = results[name].get(contender)
                if by_window is None:
                    cells.append("")
                    continue
                if contender == "Lumo":
                    shown = [by_window[w] for w in case.windows]
                else:
                    worst, nan_rows, sampled = zip(*by_window.values())
                    shown = [(max(worst), sum(nan_rows), sum(sampled))]
                cells.append(" / ".join(cell(*entry) for entry in shown))
            print(f"| {name} | " + " | ".join(cells) + " |")
        print("reference against exact arithmetic, largest error: "
              + ", ".join(f"{name} {err:.1g}" for name, err in reference_error.items()))
    for name in ("minute",):
        print(f"\n## {name}: largest error in the first and the last tenth of the series (Lumo; pandas)")
        print("| statistic | Lumo first | Lumo last | pandas first | pandas last |")
        print("|---|---|---|---|---|")
        for statistic in STATISTICS:
            lumo = all_growth[name].get((statistic, "Lumo"), [0, 0])
            pandas = all_growth[name].get((statistic, "pandas"))
            cells = [f"{v:.1g}" for v in lumo] + ([f"{v:.1g}" for v in pandas] if pandas else ["", ""])
            print(f"| {statistic} | " + " | ".join(cells) + " |")

    print("\n## Std's snap to 0: windows of 20 alternating level + d and level - d")
    print("| level | smallest d / level with Std > 0 | the window's deviation / level | Corr, Rsquare just below |")
    print("|---|---|---|---|")
    for level in (30.0, 30_000.0, 90_000.0, 1e6):
        d, spread, corr, rsq = snap_threshold(args.library, level)
        print(f"| {level:g} | {d:.3g} | {spread:.3g} | {corr}, {rsq} |")
    print(f"(the rule: variance <= (mean^2 + M2 / n) x 2^-46 x 0.1, a deviation of {math.sqrt(2.0 ** -46 * 0.1):.3g} x level)")
    print(f"\n{time.perf_counter() - began:.0f} s")


if __name__ == "__main__":
    main()
