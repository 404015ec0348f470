"""The compatibility operators' running sums once extreme finite values have left their window:
every later row equals the exact statistic of its window (rational arithmetic) within 1e-9 of
its scale. The cases are the ones that left pandas' compensated sums wrong for the rest of the
series: the changes of a price with one sentinel (+L then -L), a pair of opposite extremes, the
largest double, a chain of decreasing sizes (each beyond, or each within, the loss ratio times
the next), 999,999,999 among values near 1, a price recorded once a hundred times too large."""
import math
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

from native_host import compute

ROWS = 300
AT = 100


def near_one(rng, spread=1e-3):
    return 1 + spread * rng.standard_normal(ROWS)


def with_values(values, extremes):
    values = values.copy()
    values[AT:AT + len(extremes)] = extremes
    return values


def walk_with_sentinel(rng):
    p = 1e4 + np.cumsum(rng.standard_normal(ROWS))
    return with_values(p, [1e30])


def price_slip(rng):
    p = 1.2 * np.exp(np.cumsum(0.002 * rng.standard_normal(ROWS)))
    p[AT] *= 100
    return p


# case: the series x holding the values (y and c are ordinary), the expression x is taken
# through, and the rows after AT that the values (or their changes) span.
CASES = {
    "changes of a walk with 1e30": (walk_with_sentinel, "Delta($x, 1)", 2),
    "+1e100 then -1e100": (lambda rng: with_values(near_one(rng, 1e-4), [1e100, -1e100]), "$x", 2),
    "changes with the largest double": (lambda rng: with_values(near_one(rng, 1e-2), [np.finfo(float).max]),
                                        "Delta($x, 1)", 2),
    "1e22, 1e15, 1e8": (lambda rng: with_values(near_one(rng), [1e22, 1e15, 1e8]), "$x", 3),
    "3e18, 1e14, 3e9, 1e5": (lambda rng: with_values(near_one(rng), [3e18, 1e14, 3e9, 1e5]), "$x", 4),
    "999,999,999": (lambda rng: with_values(near_one(rng), [999999999.0]), "$x", 1),
    "price x100": (price_slip, "$x", 1),
}

# formula template over s (the series) and y, c; the exact statistic; its scale.
OPERATORS = [
    ("TSSum({s}, {w})", "sum"), ("TSMean({s}, {w})", "mean"), ("TSSma({s}, {w})", "mean"),
    ("TSSumIf({s}, {w}, $c > 0)", "sumif"), ("TSStd({s}, {w})", "std"), ("TSVar({s}, {w})", "var"),
    ("TSZScore({s}, {w})", "zscore"), ("TSBbMiddle({s}, {w})", "mean"), ("TSBbUpper({s}, {w})", "upper"),
    ("TSCovariance({s}, $y, {w})", "cov"), ("TSCorr({s}, $y, {w})", "corr"),
]
WINDOWS = [5, 20]


def exact(kind, xs, ys, cs, i, w):
    """The statistic of row i's window in rational arithmetic, with the scale its digits count
    from: the magnitude of the terms the operator's sums hold (for a correlation, that of the
    covariance's terms over the product of the two spreads)."""
    rows = range(max(0, i - w + 1), i + 1)
    if kind == "sumif":
        products = [xs[r] * cs[r] for r in rows]
        terms = [Fraction(p) for p in products if math.isfinite(p)]
        if not any(p == p for p in products):
            return math.nan, 1.0
        return float(sum(terms)), float(sum(abs(t) for t in terms))
    keep = [r for r in rows if math.isfinite(xs[r]) and (kind not in ("cov", "corr") or math.isfinite(ys[r]))]
    a = [Fraction(xs[r]) for r in keep]
    n = len(a)
    if n == 0:
        return math.nan, 1.0
    magnitude = float(sum(abs(t) for t in a) / n)
    m = sum(a) / n
    if kind == "sum":
        return float(sum(a)), magnitude * n
    if kind == "mean":
        return float(m), magnitude
    if n < 2:
        return math.nan, 1.0
    squares = sum((t - m) ** 2 for t in a)
    var = squares / (n - 1)
    if kind == "var":
        return float(var), float(sum(t * t for t in a) / n)
    if kind == "std":
        return math.sqrt(var), math.sqrt(float(sum(t * t for t in a) / n))
    if kind == "zscore":
        if not math.isfinite(xs[i]) or not var:
            return math.nan, 1.0
        return float(Fraction(xs[i]) - m) / math.sqrt(var), 1.0
    if kind == "upper":
        return float(m) + math.sqrt(var), magnitude
    b = [Fraction(ys[r]) for r in keep]
    mb = sum(b) / n
    cov = sum((s - m) * (t - mb) for s, t in zip(a, b))
    terms = magnitude * float(sum(abs(t) for t in b) / n)
    if kind == "cov":
        return float(cov / (n - 1)), terms
    spread_b = sum((t - mb) ** 2 for t in b)
    if not squares or not spread_b:
        return math.nan, 1.0
    spreads = math.sqrt(float(squares / n)) * math.sqrt(float(spread_b / n))
    return math.copysign(math.sqrt(float(cov * cov / (squares * spread_b))), cov), max(1.0, terms / spreads)


def frame(x, y, c):
    dates = pd.date_range("2020-01-01", periods=ROWS, freq="D")
    return pd.DataFrame({"dt": dates, "symbol": "A", "x": x, "y": y, "c": c})


@pytest.mark.parametrize("case", CASES)
def test_rows_after_extreme_values_equal_the_exact_statistic(lib, case):
    make, expression, span = CASES[case]
    rng = np.random.default_rng(7)
    x = make(rng)
    y = 1 + 1e-2 * rng.standard_normal(ROWS)
    c = (rng.random(ROWS) < 0.6).astype(float)
    formulas = [(t.format(s=expression, w=w), kind, w) for t, kind in OPERATORS for w in WINDOWS]
    out = compute(lib, frame(x, y, c), [f for f, _, _ in formulas])
    series = list(x) if expression == "$x" else [math.nan] + list(np.diff(x))
    for k, (formula, kind, w) in enumerate(formulas):
        got = out.iloc[:, 2 + k].to_numpy(dtype=float)
        for i in range(AT + span + w - 1, ROWS):
            want, scale = exact(kind, series, list(y), list(c), i, w)
            assert math.isnan(got[i]) == math.isnan(want), f"{case}: {formula} row {i}: {got[i]} for {want}"
            assert math.isnan(want) or abs(got[i] - want) <= 1e-9 * scale, \
                f"{case}: {formula} row {i}: {got[i]} for {want}"
