"""The default extension operators through the C interface, per instrument, against pandas
and numpy where a convention exists: rolling ranks (average ties), quantiles, extrema and
their position, means and sums, correlations, least-squares parabolas and exponential
smoothing."""
import math
import sys
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

import default_operator_reference as ref
from native_host import arrow, compute, compute_error, per_symbol


def panel():
    """Two instruments with different lengths, NaN runs, rounded values (ties) and volumes."""
    rng = np.random.default_rng(31)
    frames = []
    for symbol, rows in (("B", 640), ("A", 520)):
        dates = pd.date_range("2024-01-02", periods=rows, freq="D")
        close = 60 + np.cumsum(rng.normal(0, 1, rows))
        close[rng.choice(rows, 25, replace=False)] = np.nan
        close[200:207] = np.nan
        other = np.round(0.4 * close + rng.normal(0, 2, rows))
        tied = np.round(close / 3)
        volume = rng.integers(0, 5000, rows).astype(float)
        volume[rng.choice(rows, 10, replace=False)] = np.nan
        # Complete series (no NaN) with many ties, for windows longer than the gaps between NaN.
        z = np.round(np.cumsum(rng.normal(0, 1, rows)))
        u = np.round(rng.normal(0, 3, rows))
        frames.append(pd.DataFrame({"dt": dates, "symbol": symbol, "x": close, "y": other, "t": tied, "v": volume,
                                    "z": z, "u": u}))
    return pd.concat(frames, ignore_index=True)


def full(series, w):
    """True where the window of w rows ending at the row is full and holds no NaN."""
    return series.notna().astype(float).rolling(w, min_periods=w).sum() == w


def rank_pair(g, a, b, w, combine):
    ra = g[a].rolling(w, min_periods=w).rank(method="average")
    rb = g[b].rolling(w, min_periods=w).rank(method="average")
    both = g[a].where(g[b].notna())
    return combine(ra, rb).where(full(both, w))


def windows(series, w):
    values = series.to_numpy()
    for i in range(len(values)):
        yield i, values[max(0, i - w + 1):i + 1] if i - w + 1 >= 0 else None


def autocorr(g, w):
    out = np.full(len(g), np.nan)
    for i, window in windows(g.x, w):
        if window is None or np.isnan(window).any():
            continue
        a, b = window[1:], window[:-1]
        if a.std() > 0 and b.std() > 0:
            out[i] = np.corrcoef(a, b)[0, 1]
    return out


def parabola(g, w):
    out = np.full(len(g), np.nan)
    t = np.arange(w, dtype=float)
    for i, window in windows(g.x, w):
        if window is not None and not np.isnan(window).any():
            out[i] = np.polyfit(t, window, 2)[0]
    return out


def kdj_j(g, slow, com):
    low = g.x.rolling(slow, min_periods=slow).min()
    high = g.x.rolling(slow, min_periods=slow).max()
    rsv = ((g.x - low) / (high - low)).replace([np.inf, -np.inf], np.nan)
    k = rsv.ewm(com=com, adjust=True, ignore_na=False).mean()
    d = k.ewm(com=com, adjust=True, ignore_na=False).mean()
    return 3 * k - 2 * d


def ultimate_smooth(g, period):
    """The two-pole filter in Python floats: the same operations in the same order."""
    a = math.exp(-(1.414 * math.pi) / period)
    c2 = (a + a) * math.cos((1.414 * 180) / period)
    c3 = (-a) * a
    c1 = ((c2 + 1) - c3) * 0.25
    x = g.x.to_numpy()
    out = x.copy()
    for i in range(4, len(x)):
        u = ((1 - c1) * x[i] + ((c1 + c1) - c2) * x[i - 1]) - x[i - 2] * (c1 + c3)
        out[i] = (c2 * out[i - 1] + u) + c3 * out[i - 2]
    return out


def mar(g, w):
    ma = g.x.rolling(w, min_periods=w).mean()
    ret = (g.x - g.x.shift(1)) / g.x.shift(1)
    side = pd.Series(np.where(g.x > ma, 1.0, -1.0))
    return (ret * side.shift(1)).rolling(w, min_periods=w).sum()


def mean(series, w):
    return series.rolling(w, min_periods=w).mean()


# (formula, oracle over one instrument, relative tolerance). Tolerance 0 where the arithmetic
# is the same; otherwise pandas' compensated running sums or numpy's own formulas differ from
# ours in the last bits (plain running sums drift further over hundreds of rows: 1e-9).
ORACLES = [
    ("TSRankSub($x, $y, 10)", lambda g: rank_pair(g, "x", "y", 10, lambda a, b: a - b), 0),
    ("TSRankDiv($t, $y, 7)", lambda g: rank_pair(g, "t", "y", 7, lambda a, b: a / b), 0),
    ("TSRankSub($z, $u, 100)", lambda g: rank_pair(g, "z", "u", 100, lambda a, b: a - b), 0),
    ("TSRankDiv($u, $z, 300)", lambda g: rank_pair(g, "u", "z", 300, lambda a, b: a / b), 0),
    ("TSQuantileDiff($x, 9, 0.3)", lambda g: g.x.rolling(9, min_periods=9).quantile(0.3).diff(), 1e-15),
    ("TSQuantileDiff($t, 20)", lambda g: g.t.rolling(20, min_periods=20).median().diff(), 1e-15),
    ("TSRollingGap($x, 12)", lambda g: g.x.rolling(12, min_periods=12).max() - g.x.rolling(12, min_periods=12).min(), 0),
    ("TSRollingArgMax($t, 15)", lambda g: g.t.rolling(15, min_periods=15).apply(np.argmax, raw=True), 0),
    ("TSAutoCorr($x, 25)", lambda g: autocorr(g, 25), 1e-9),
    ("TSXyRsquare($x, $y, 30)", lambda g: g.x.rolling(30, min_periods=30).corr(g.y) ** 2, 1e-9),
    ("TSDoubleSma($x, 5, 20)", lambda g: mean(g.x, 5) - mean(g.x, 20), 1e-9),
    ("TSBias($x, 10)", lambda g: (g.x - mean(g.x, 10)) / mean(g.x, 10), 1e-9),
    ("TSIv($x, 15)", lambda g: mean(g.x, 15) / g.x.rolling(15, min_periods=15).std(), 1e-9),
    ("TSVwap($x, $v, 8)",
     lambda g: ((g.x * g.v).rolling(8, min_periods=8).sum() / g.v.rolling(8, min_periods=8).sum()
                .where(lambda s: s != 0)), 1e-9),
    ("TSSnr($x, 10)", lambda g: ((g.x - g.x.shift(10)) / g.x.diff().abs().rolling(10, min_periods=10).sum()), 1e-12),
    ("TSMar($x, 6)", lambda g: mar(g, 6), 1e-9),
    ("TSDeriv2($x, 11)", lambda g: parabola(g, 11), 1e-7),
    ("TSKdjJ($x, 9, 2)", lambda g: kdj_j(g, 9, 2), 1e-9),
    ("TSUltimateSmooth($z, 12.5)", lambda g: ultimate_smooth(g.assign(x=g.z), 12.5), 0),
    ("TSLogRet($x)", lambda g: np.log(g.x / g.x.shift(1)), 1e-15),
    ("TSPctSigmoid($x)", lambda g: 1 / (np.exp(-((g.x - g.x.shift(1)) / g.x.shift(1))) + 1), 1e-15),
    ("CSSin($x)", lambda g: np.sin(g.x), 1e-15),
    ("CSTanh($y / 10)", lambda g: np.tanh(g.y / 10), 1e-15),
    ("CSClip($x, $y, 60)", lambda g: g.x.where(g.y.notna()).clip(lower=g.y, upper=60).where(g.x >= g.y, g.y), 0),
    ("CSFillNa($x, $y)", lambda g: g.x.fillna(g.y), 0),
]


def test_default_operators_against_pandas(lib):
    frame = panel()
    result = compute(lib, frame, [text for text, _, _ in ORACLES])
    for column, (text, expected, rtol) in enumerate(ORACLES, start=2):
        with np.errstate(all="ignore"):
            reference = per_symbol(frame, expected)
        np.testing.assert_allclose(result.iloc[:, column].to_numpy(), reference, rtol=rtol,
                                   atol=1e-12 if rtol else 0, equal_nan=True, err_msg=text)


# The defined arithmetic in Python floats: equal to the bit, whatever the window and however
# the library schedules its windows (runs of NaN-free windows of every length occur).
DEFINED = [
    ("TSIv($x, 15)", lambda g: ref.iv(list(g.x), 15)),
    ("TSIv($z, 3)", lambda g: ref.iv(list(g.z), 3)),
    ("TSAutoCorr($x, 25)", lambda g: ref.autocorr(list(g.x), 25)),
    ("TSAutoCorr($z, 9)", lambda g: ref.autocorr(list(g.z), 9)),
    ("TSXyRsquare($x, $y, 30)", lambda g: ref.xy_rsquare(list(g.x), list(g.y), 30)),
    ("TSXyRsquare($z, $u, 4)", lambda g: ref.xy_rsquare(list(g.z), list(g.u), 4)),
    ("TSDeriv2($x, 11)", lambda g: ref.deriv2(list(g.x), 11)),
    ("TSDeriv2($z, 40)", lambda g: ref.deriv2(list(g.z), 40)),
    ("TSSnr($x, 10)", lambda g: ref.snr(list(g.x), 10)),
    ("TSSnr($z, 33)", lambda g: ref.snr(list(g.z), 33)),
    ("TSMar($x, 6)", lambda g: ref.mar(list(g.x), 6)),
    ("TSMar($z, 20)", lambda g: ref.mar(list(g.z), 20)),
    ("TSBias($x, 10)", lambda g: ref.bias(list(g.x), 10)),
    ("TSDoubleSma($x, 5, 20)", lambda g: ref.double_sma(list(g.x), 5, 20)),
    ("TSDoubleSma($z, 30, 7)", lambda g: ref.double_sma(list(g.z), 30, 7)),
    ("TSVwap($x, $v, 8)", lambda g: ref.vwap(list(g.x), list(g.v), 8)),
    ("TSKdjJ($x, 9, 2)", lambda g: ref.kdj_j(list(g.x), 9, 2.0)),
    ("TSKdjJ($z, 3, 0.25)", lambda g: ref.kdj_j(list(g.z), 3, 0.25)),
]


def test_default_operators_follow_their_defined_arithmetic(lib):
    frame = panel()
    result = compute(lib, frame, [text for text, _ in DEFINED])
    for column, (text, expected) in enumerate(DEFINED, start=2):
        np.testing.assert_array_equal(result.iloc[:, column].to_numpy(), per_symbol(frame, expected), err_msg=text)


# Every name of the default set with a valid call.
EVERY_NAME = [
    "CSClip($x, 0, 70)", "CSFillNa($x, 0)", "CSExtFeature('v')", "TSLogRet($x)", "TSPctSigmoid($x)",
    "CSSin($x)", "CSCos($x)", "CSTan($x)", "CSExp($x / 100)", "CSTanh($x)", "TSRankSub($x, $y, 5)",
    "TSRankDiv($x, $y, 5)", "TSVwap($x, $v, 5)", "TSIv($x, 5)", "TSQuantileDiff($x, 5)", "TSSnr($x, 5)",
    "TSRollingGap($x, 5)", "TSAutoCorr($x, 5)", "TSXyRsquare($x, $y, 5)", "TSBias($x, 5)", "TSMar($x, 5)",
    "TSUltimateSmooth($z, 5)", "TSDoubleSma($x, 3, 5)", "TSKdjJ($x, 5, 2)", "TSMode($t, 5)",
    "TSRollingArgMax($x, 5)", "TSDeriv2($x, 5)",
]


def test_every_default_name_compiles_and_evaluates(lib):
    frame = panel()
    result = compute(lib, frame, EVERY_NAME)
    assert result.shape == (len(frame), 2 + len(EVERY_NAME))
    for column, text in enumerate(EVERY_NAME, start=2):
        values = result.iloc[:, column].to_numpy()
        assert np.isfinite(values).sum() > 0.5 * len(values), text


@pytest.mark.parametrize("formula,message", [
    ("TSMar($x)", "TSMar expects 2 expression args and 0 string args, got 1 expr and 0 string."),
    ("TSIv($x, 0)", "window must be > 0. (Parameter 'window')"),
    ("TSQuantileDiff($x, 5, 2)", "q must be in [0, 1]. (Parameter 'q')"),
    ("CSExtFeature('nope')", "Field 'nope' not found."),
])
def test_default_set_errors_reach_the_host(lib, formula, message):
    assert compute_error(lib, panel(), formula) == message


def hostile_panel():
    """Instruments of 1 to 150 rows drawn from a few values: +0 and -0, both infinities, NaN and
    ties everywhere, so every fast path meets every special case."""
    rng = np.random.default_rng(7)
    pool = np.array([0.0, -0.0, 1.0, 2.0, -1.0, 3.5, math.inf, -math.inf, math.nan, 1.0, 2.0, 0.0])
    frames = []
    for index, rows in enumerate((1, 2, 3, 9, 17, 150)):
        columns = {name: pool[rng.integers(0, len(pool), rows)] for name in ("x", "y")}
        frames.append(pd.DataFrame({"dt": pd.date_range("2024-01-02", periods=rows, freq="D"),
                                    "symbol": f"S{index}", **columns}))
    return pd.concat(frames, ignore_index=True)


def hostile_cases():
    cases = []
    for w in (1, 2, 3, 8, 9, 65, 100, 2147483647):
        cases += [
            (f"TSRankSub($x, $y, {w})", lambda g, w=w: ref.rank_pairs(list(g.x), list(g.y), w, lambda a, b: a - b)),
            (f"TSRankDiv($x, 1, {w})", lambda g, w=w: ref.rank_pairs(list(g.x), [1.0] * len(g), w, lambda a, b: a / b)),
            (f"TSQuantileDiff($x, {w}, 0.3)", lambda g, w=w: ref.quantile_diff(list(g.x), w, 0.3)),
            (f"TSRollingGap($x, {w})", lambda g, w=w: ref.rolling_gap(list(g.x), w)),
            (f"TSRollingArgMax($x, {w})", lambda g, w=w: ref.rolling_argmax(list(g.x), w)),
            (f"TSMode($x, {w})", lambda g, w=w: ref.mode(list(g.x), w)),
            (f"TSKdjJ($x, {w}, 0.5)", lambda g, w=w: ref.kdj_j(list(g.x), w, 0.5)),
            (f"TSVwap($x, $y, {w})", lambda g, w=w: ref.vwap(list(g.x), list(g.y), w)),
            (f"TSBias($x > 0, {w})", lambda g, w=w: ref.bias([1.0 if v > 0 else 0.0 for v in g.x], w)),
            (f"TSDoubleSma($x, {w}, 3)", lambda g, w=w: ref.double_sma(list(g.x), w, 3)),
            (f"TSIv($x, {w})", lambda g, w=w: ref.iv(list(g.x), w)),
            (f"TSSnr($x, {w})", lambda g, w=w: ref.snr(list(g.x), w)),
            (f"TSMar($x, {w})", lambda g, w=w: ref.mar(list(g.x), w)),
            (f"TSXyRsquare($x, $y, {w})", lambda g, w=w: ref.xy_rsquare(list(g.x), list(g.y), w)),
            (f"TSAutoCorr($x, {w})", lambda g, w=w: ref.autocorr(list(g.x), w)),
            (f"TSDeriv2($x, {w})", lambda g, w=w: ref.deriv2(list(g.x), w)),
        ]
    return cases + [("TSUltimateSmooth($x, 3.7)", lambda g: ref.ultimate_smooth(list(g.x), 3.7))]


def same_bits(actual, expected):
    """Equal to the bit (the sign of a zero included), NaN equal to NaN."""
    actual, expected = np.asarray(actual, dtype=float), np.asarray(expected, dtype=float)
    missing = np.isnan(actual)
    return (missing == np.isnan(expected)).all() and (
        actual[~missing].view(np.int64) == expected[~missing].view(np.int64)).all()


def test_default_operators_keep_their_defined_arithmetic_on_special_values(lib):
    frame = hostile_panel()
    cases = hostile_cases()
    result = compute(lib, frame, [text for text, _ in cases])
    for column, (text, expected) in enumerate(cases, start=2):
        with np.errstate(all="ignore"):
            reference = per_symbol(frame, expected)
        actual = result.iloc[:, column].to_numpy()
        if text.startswith("TSQuantileDiff"):
            # The order of equal values after sorting is free, and with it the sign of a zero.
            np.testing.assert_array_equal(actual, reference, err_msg=text)
        else:
            assert same_bits(actual, reference), text



# Values far beyond their neighbours placed among values near `level` (row: value), the window
# of the running means and the first row whose window holds none of them: from there every row
# is the exact statistic of its window's values within 1e-9 of its scale. A removal's loss is
# measured against what remains (the loss ratio of a window of 20 rows is 2^20) by the largest
# value that left since the sums were built afresh, so that a chain of values each below the
# ratio times the next (or within 2^6: outliers of falling sizes) is still found once ordinary
# values remain. The values around them: level + spread * N(0, 1).
EXTREMES = [
    ("1e22, 1e15 and 1e8 in three rows", 20, {40: 1e22, 41: 1e15, 42: 1e8}, 62, 1.0, 1e-2),
    ("a chain each below the loss ratio times the next", 20, {40: 1e22, 41: 1e17, 42: 1e12, 43: 1e7}, 63, 1.0, 1e-2),
    ("1e15 then 1e8", 5, {40: 1e15, 41: 1e8}, 46, 1.0, 1e-2),
    ("999,999,999 once", 20, {40: 999999999.0}, 60, 1.0, 1e-2),
    ("a pair of opposite signs", 20, {40: 1e100, 41: -1e100}, 61, 1.0, 1e-2),
    ("a sentinel every 7 rows", 5, {row: 1e12 for row in range(40, 90, 7)}, 89, 1.0, 1e-2),
    # Their sum overflows; each value after them is below the ratio (2^21) times the one before.
    ("the largest double twice, then a chain down to 1", 3,
     {40 + k: sys.float_info.max / 1e6 ** max(0, k - 1) for k in range(53)}, 95, 1.0, 1e-2),
    # The next finite value after the NaN must not carry the rounding (up to 8192) that 1.2e16
    # left in a sum beside 1e20.
    ("a window emptied by NaN as a chain leaves it", 2,
     {40: 1e20, 41: 1.2345678e16, 42: math.nan, 43: math.nan, 44: 1e12}, 45, 1.0, 1e-2),
    # The rounding of 1e-200 (1e-216) would outweigh the window's values for good.
    ("values near 1e-300 with 1e-200 at one row", 20, {40: 1e-200}, 60, 1e-300, 1e-302),
    # Each outlier leaves while a larger share of the next one's size remains (2, 40, 1.5), and
    # their rounding outweighs the small values after them.
    ("five outliers among 1e-3 N(0, 1)", 20, {19: -1366518.5, 24: 683412.8, 33: 10385.3, 37: -6839.9, 75: 4880.0},
     96, 0.0, 1e-3),
    ("values halving from 2^20 to 1, then 1e-3 N(0, 1)", 20, {40 + k: 2.0 ** (20 - k) for k in range(21)}, 80, 0.0,
     1e-3),
]


def window_of(values, i, window):
    return [Fraction(value) for value in values[i - window + 1:i + 1]]


def exact_bias(x, i, window):
    """(exact, scale): (x - mean) / mean, against |x| and the mean |v| over |mean|."""
    part = window_of(x, i, window)
    mean = sum(part) / window
    return (Fraction(x[i]) - mean) / mean, (abs(Fraction(x[i])) + sum(map(abs, part)) / window) / abs(mean)


def exact_mean_less_last(x, i, window):
    part = window_of(x, i, window)
    return sum(part) / window - Fraction(x[i]), sum(map(abs, part)) / window + abs(Fraction(x[i]))


def exact_vwap(price, volume, i, window):
    products = [p * v for p, v in zip(window_of(price, i, window), window_of(volume, i, window))]
    volumes = sum(window_of(volume, i, window))
    return sum(products) / volumes, sum(map(abs, products)) / abs(volumes)


@pytest.mark.parametrize("shape,window,placed,first,level,spread", EXTREMES, ids=[e[0] for e in EXTREMES])
def test_running_means_are_exact_once_extreme_values_left(lib, shape, window, placed, first, level, spread):
    rows = 140
    rng = np.random.default_rng(3)
    x = [float(value) for value in level + spread * rng.standard_normal(rows)]
    v = [float(value) for value in 1 + 1e-2 * rng.standard_normal(rows)]
    for row, value in placed.items():
        x[row] = value
    frame = pd.DataFrame({"dt": pd.date_range("2024-01-02", periods=rows, freq="D"), "symbol": "A", "x": x, "v": v})
    cases = [
        (f"TSBias($x, {window})", ref.bias(x, window), lambda i: exact_bias(x, i, window)),
        (f"TSDoubleSma($x, {window}, 1)", ref.double_sma(x, window, 1), lambda i: exact_mean_less_last(x, i, window)),
        (f"TSVwap($v, $x, {window})", ref.vwap(v, x, window), lambda i: exact_vwap(v, x, i, window)),
        (f"TSVwap($x, $v, {window})", ref.vwap(x, v, window), lambda i: exact_vwap(x, v, i, window)),
    ]
    result = compute(lib, frame, [text for text, _, _ in cases])
    for column, (text, model, exact) in enumerate(cases, start=2):
        actual = result.iloc[:, column].to_numpy()
        assert same_bits(actual, model), f"{shape}: {text} against its model"
        for i in range(first, rows):
            value, scale = exact(i)
            assert abs(Fraction(actual[i]) - value) <= scale / 10**9, \
                f"{shape}: {text} row {i}: {actual[i]!r}, exact {float(value)!r}"

