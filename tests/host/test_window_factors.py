"""Time-series operators and TResample through the C interface, per instrument, against
pandas: rolling statistics not covered elsewhere, the generic Rolling call, and calendar
buckets of several frequencies and aggregation functions."""
import numpy as np
import pandas as pd
import pytest

from native_host import arrow, compute, compute_error, per_symbol


def panel():
    """Two instruments of intraday rows over ten weeks, NaN runs, different first days."""
    rng = np.random.default_rng(23)
    frames = []
    for symbol, start in (("B", "2023-12-27 09:30"), ("A", "2024-01-03 13:00")):
        dates = pd.date_range(start, periods=700, freq="157min")
        n = len(dates)
        x = 50 + np.cumsum(rng.normal(0, 1, n))
        y = 0.3 * x + rng.normal(0, 1, n)
        x[rng.choice(n, 40, replace=False)] = np.nan
        x[100:112] = np.nan
        frames.append(pd.DataFrame({"dt": dates, "symbol": symbol, "x": x, "y": y}))
    return pd.concat(frames, ignore_index=True)


# Tolerance 0 where pandas computes in the same order. The others differ from pandas'
# arithmetic, not from ours (the kernels are held bit for bit to their documented order in
# test_rolling_oracle): pandas' compensated Welford update against the plain one, whose
# difference grows with the level (about 50) over the spread of ten rows (1e-10 for Var and
# Std); correlation from compensated rolling means, near zero correlations (1e-9); pandas 3's
# central moments against the compensated power-sum walk (1e-8).
ROLLING = [
    ("Var($x, 10)", lambda g: g.x.rolling(10, min_periods=1).var(), 1e-10),
    ("Min($x, 7)", lambda g: g.x.rolling(7, min_periods=1).min(), 0),
    ("Count($x, 6)", lambda g: g.x.rolling(6, min_periods=0).count(), 0),
    ("Quantile($x, 9, 0.3)", lambda g: g.x.rolling(9, min_periods=1).quantile(0.3), 0),
    # Med is the 0.5 quantile, (lo + (hi - lo) * 0.5), not pandas' median (lo + hi) / 2.
    ("Med($x, 0)", lambda g: g.x.expanding().quantile(0.5), 0),
    ("Rank($x, 12)", lambda g: g.x.rolling(12, min_periods=1).rank(pct=True), 1e-15),
    ("Corr($x, $y, 20)", lambda g: g.x.rolling(20, min_periods=1).corr(g.y.where(g.x.notna())), 1e-9),
    ("Cov($x, $y, 0)", lambda g: g.x.expanding().cov(g.y.where(g.x.notna())), 1e-12),
    ("Skew($x, 15)", lambda g: g.x.rolling(15, min_periods=1).skew(), 1e-8),
    ("Kurt($x, 0)", lambda g: g.x.expanding().kurt(), 1e-8),
    ("Rolling($x, 8, 'Std')", lambda g: g.x.rolling(8, min_periods=1).std(), 1e-10),
    ("Rolling($x, 0.2, 'mean')", lambda g: g.x.ewm(alpha=0.2, adjust=True, ignore_na=False).mean(), 1e-12),
    ("Rolling($x, 0, 'count')", lambda g: g.x.expanding(min_periods=0).count(), 0),
    ("Mean(Ref($x, -3), 4)", lambda g: g.x.shift(-3).rolling(4, min_periods=1).mean(), 1e-12),
]


def test_rolling_operators_per_instrument(lib):
    frame = panel()
    result = compute(lib, frame, [text for text, _, _ in ROLLING])
    for column, (text, expected, rtol) in enumerate(ROLLING, start=2):
        np.testing.assert_allclose(result.iloc[:, column].to_numpy(), per_symbol(frame, expected),
                                   rtol=rtol, atol=1e-12 if rtol else 0, equal_nan=True, err_msg=text)


def resampled(group, key, func):
    """The bucket's aggregate at its first row, NaN elsewhere (pandas groupby over consecutive keys)."""
    aggregate = {"sum": lambda s: s.sum(min_count=1), "prod": lambda s: s.prod(min_count=1)}.get(func, func)
    with np.errstate(over="ignore"):  # monthly products overflow to infinity on both sides
        values = group.x.groupby(key.to_numpy()).agg(aggregate)
    out = np.full(len(group), np.nan)
    first = ~key.duplicated().to_numpy()
    out[first] = values.loc[key[first]].to_numpy()
    return out


BUCKETS = [
    ("D", lambda d: d.dt.floor("D")),
    ("2D", lambda d: d.dt.floor("2D")),
    ("3H", lambda d: d.dt.floor("3h")),
    ("W", lambda d: d.dt.to_period("W-SUN").dt.start_time),
    ("W-SUN", lambda d: d.dt.to_period("W-SAT").dt.start_time),
    ("M", lambda d: d.dt.to_period("M").dt.start_time),
    ("q", lambda d: d.dt.to_period("Q").dt.start_time),
]
FUNCS = ["sum", "mean", "min", "max", "first", "last", "count", "prod", "var", "std", "median"]


@pytest.mark.parametrize("freq,key", BUCKETS, ids=[b[0] for b in BUCKETS])
def test_tresample_buckets_and_functions(lib, freq, key):
    frame = panel()
    frame.loc[frame.index[::5], "x"] = frame.x[::5].round()  # equal values inside buckets
    result = compute(lib, frame, [f"TResample($x, '{freq}', '{func}')" for func in FUNCS])
    for column, func in enumerate(FUNCS, start=2):
        expected = per_symbol(frame, lambda g: resampled(g, key(g.dt), func))
        np.testing.assert_allclose(result.iloc[:, column].to_numpy(), expected, rtol=1e-12, atol=1e-14, equal_nan=True,
                                   err_msg=f"{freq} {func}")


@pytest.mark.parametrize("formula,message", [
    ("TResample($x, 'W-XYZ', 'sum')", "TResample weekly anchor 'XYZ' is not supported."),
    ("TResample($x, '0D', 'sum')", "TResample frequency '0D' has an invalid step."),
    ("TResample($x, 'D', 'foo')", "TResample func 'foo' is not supported."),
    ("Mean($x, -1)", "window must be >= 0. (Parameter 'window')"),
    ("Skew($x, 2)", "Skew window must be 0 or >= 3. (Parameter 'n')"),
    ("Rolling($x, 5, 'avg')", "Rolling(..., 5, 'avg') is not supported."),
])
def test_errors_reach_the_host(lib, formula, message):
    assert compute_error(lib, panel(), formula) == message
