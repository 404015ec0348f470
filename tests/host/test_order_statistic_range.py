"""Interpolated order statistics of finite values at the edge of the double range stay finite:
the interpolation between two values further apart than the largest double, and the middle of
two values whose sum overflows. Expected values are the exact quantiles (fractions) rounded to
the nearest double."""
import sys
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

from native_host import Engine, arrow

BIG = 1.7e308
MAX = sys.float_info.max

# Two instruments on two dates: A's window holds both ends of the range, B's two equal huge values.
SERIES = {"A": [MAX, -MAX], "B": [BIG, BIG]}


def exact_quantile(values, q):
    ordered = sorted(Fraction(v) for v in values)
    pos = (len(ordered) - 1) * Fraction(q)
    lo = int(pos)
    hi = min(lo + 1, len(ordered) - 1)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (pos - lo)


def quantile(values, q):
    return float(exact_quantile(values, q))


def median_absolute_deviation(values):
    median = exact_quantile(values, 0.5)
    return float(exact_quantile([abs(Fraction(v) - median) for v in values], 0.5))


# formula, statistic of the window of the last two rows, relative tolerance (0 where the exact
# result is one rounding away from the values: the median of two values of the same exponent).
ROLLING = [
    ("Med($x, 2)", lambda w: quantile(w, 0.5), 0),
    ("Rolling($x, 2, 'median')", lambda w: quantile(w, 0.5), 0),
    ("Quantile($x, 2, 0.25)", lambda w: quantile(w, 0.25), 1e-15),
    ("Quantile($x, 2, 0.7)", lambda w: quantile(w, 0.7), 1e-15),
    ("TSMedian($x, 2)", lambda w: quantile(w, 0.5), 0),
    ("TSQuantile($x, 0.25, 2)", lambda w: quantile(w, 0.25), 1e-15),
    ("TSPercentile($x, 0.5, 2)", lambda w: quantile(w, 0.5), 0),
    ("TSMad($x, 2)", median_absolute_deviation, 0),
]


@pytest.fixture(scope="module")
def frame():
    return pd.DataFrame({
        "dt": pd.to_datetime(["2024-01-01", "2024-01-02"] * len(SERIES)),
        "symbol": [s for s in SERIES for _ in SERIES[s]],
        "x": [v for s in SERIES for v in SERIES[s]],
    })


def computed(lib, frame, formula):
    with Engine(lib) as engine:
        assert engine.load(arrow(frame)) == 0, engine.error
        return engine.compute(formula, factorNames=["f"]).to_pandas()


@pytest.mark.parametrize("formula,statistic,tolerance", ROLLING, ids=[r[0] for r in ROLLING])
def test_window_order_statistic_of_the_range_ends_is_finite(lib, frame, formula, statistic, tolerance):
    result = computed(lib, frame, formula)
    for symbol, values in SERIES.items():
        got = result[result.symbol == symbol].f.to_numpy()[-1]
        expected = statistic(values)
        assert np.isfinite(got), f"{symbol}: {got}"
        assert got == pytest.approx(expected, rel=tolerance, abs=0), symbol


def test_cross_sectional_median_of_the_range_ends_is_finite(lib, frame):
    result = computed(lib, frame, "CSMedian($x)")
    dates = sorted(result.dt.unique())
    assert len(dates) == 2
    for day, values in zip(dates, zip(*SERIES.values())):
        got = result[result.dt == day].f.to_numpy()
        assert len(got) == len(SERIES)
        assert np.all(got == quantile(values, 0.5)), f"{day}: {got}"


def test_resampled_median_of_the_range_ends_is_finite(lib, frame):
    # Both dates fall in one month: the median lands on each instrument's first row.
    result = computed(lib, frame, "TResample($x, 'M', 'median')")
    for symbol, values in SERIES.items():
        got = result[result.symbol == symbol].f.to_numpy()
        assert got[0] == quantile(values, 0.5), f"{symbol}: {got}"
        assert np.isnan(got[1])
