"""The indicators computed in-house against their documented arithmetic
(talib_inhouse_reference), bit for bit, on hostile bars: NaN, signed zeros, infinities,
huge values, flat and repeated bars, integer prices full of ties, series shorter than
the period, and periods of 1."""
import math
from fractions import Fraction

import numpy as np
import pytest
import talib

import talib_inhouse_reference as ref
from native_host import assert_bits_equal
from talib_compat_probe import probe

LENGTHS = [0, 1, 2, 7, 90]
PERIODS = [1, 2, 3, 14]


def bars(seed, n):
    rng = np.random.default_rng(seed)
    if seed % 3 == 2:
        # Small integers: equal highs, lows and moves everywhere.
        high = rng.integers(0, 4, n).astype(float)
        low = high - rng.integers(0, 2, n)
        return high, low, (high + low) / 2, rng.integers(0, 3, n).astype(float)
    close = 100 * np.exp(np.cumsum(rng.normal(0, 0.02, n)))
    spread = np.abs(rng.normal(0, 0.01, n)) * close
    high, low = close + spread * rng.uniform(0, 1, n), close - spread * rng.uniform(0, 1, n)
    volume = np.round(rng.lognormal(8, 1, n))
    if seed % 3 == 1 and n > 1:
        for column in (high, low, close, volume):
            rows = rng.integers(1, n, max(1, n // 12))
            kinds = rng.integers(0, 6, rows.size)
            for row, kind in zip(rows, kinds):
                column[row] = (np.nan, 0.0, -0.0, np.inf, 1e300, column[row - 1])[kind]
        flat = rng.integers(0, n, max(1, n // 10))
        high[flat] = low[flat]
    return high, low, close, volume


def cases(h, l, c, v):
    yield "ad", [h, l, c, v], 0, 0, ref.ad(h, l, c, v)
    for fast, slow in ((3, 10), (1, 1), (4, 2), (5, 1)):
        yield "adosc", [h, l, c, v], fast, slow, ref.adosc(h, l, c, v, fast, slow)
    for p in PERIODS:
        yield "beta", [c, h], p, 0, ref.beta(c, h, p)
        yield "correl", [c, h], p, 0, ref.correl(c, h, p)
        yield "var", [c], p, 0, ref.var(c, p)
        yield "stddev", [c], p, 2.0, ref.stddev(c, p, 2.0)
        yield "midpoint", [c], p, 0, ref.mid_range(c, c, p)
        yield "midprice", [h, l], p, 0, ref.mid_range(h, l, p)
        yield "plus_dm", [h, l], p, 0, ref.directional_movement(h, l, p, True)
        yield "minus_dm", [h, l], p, 0, ref.directional_movement(h, l, p, False)
        yield "plus_di", [h, l, c], p, 0, ref.directional_indicator(h, l, c, p, True)
        yield "minus_di", [h, l, c], p, 0, ref.directional_indicator(h, l, c, p, False)
        yield "dx", [h, l, c], p, 0, ref.dx(h, l, c, p)
        yield "adx", [h, l, c], p, 0, ref.adx(h, l, c, p)
    for acceleration, maximum in ((0.02, 0.2), (0.3, 0.2)):
        yield "sar", [h, l], acceleration, maximum, ref.sar(h, l, acceleration, maximum)


@pytest.mark.parametrize("seed", range(9))
@pytest.mark.parametrize("length", LENGTHS)
def test_in_house_indicators_follow_their_arithmetic_bit_for_bit(seed, length):
    columns = [[np.float64(x) for x in column] for column in bars(seed, length)]
    with np.errstate(all="ignore"):
        for function, inputs, first, second, expected in cases(*columns):
            assert_bits_equal(probe(function, inputs, first, second), expected,
                              f"{function}({first}, {second}) seed {seed} length {length}")


def test_signed_zero_and_infinite_extremes_of_mid_ranges():
    # Without NaN the mid-ranges take a faster path that must keep the later of equal
    # extremes, -0 against +0 included.
    rng = np.random.default_rng(5)
    for _ in range(60):
        n = int(rng.integers(2, 25))
        high = [np.float64(x) for x in rng.choice([0.0, -0.0, 1.0, -1.0, np.inf, -np.inf], n)]
        low = [np.float64(x) for x in rng.choice([0.0, -0.0, 1.0, -1.0], n)]
        for p in (2, 3, 5):
            with np.errstate(all="ignore"):
                assert_bits_equal(probe("midpoint", [high], p), ref.mid_range(high, high, p), f"midpoint {high} {p}")
                assert_bits_equal(probe("midprice", [high, low], p), ref.mid_range(high, low, p),
                                  f"midprice {high} {low} {p}")


def test_running_sums_forget_prices_in_the_wrong_unit():
    """Prices near 100 that move by 0.1 hold a value a thousand or a million times too large,
    alone or followed by one ten times too large (whose window hides the first one's rounding
    until it leaves too): the running sums are rebuilt from the window's rows exactly where the
    rule says, and each side of the pairs is checked."""
    rng = np.random.default_rng(11)
    level = 100 + 0.1 * np.cumsum(rng.standard_normal(90))
    other = 2 * level + 0.1 * rng.standard_normal(90)
    for sentinels in ({20: 1e3}, {20: 1e6}, {20: 1e3, 21: 10.0}, {20: 1e6, 22: 10.0, 60: 1e3}):
        close = level.copy()
        for row, factor in sentinels.items():
            close[row] *= factor
        c, o = [np.float64(v) for v in close], [np.float64(v) for v in other]
        for p in (2, 3, 14):
            label = f"{sentinels} period {p}"
            assert_bits_equal(probe("var", [c], p), ref.var(c, p), f"var {label}")
            assert_bits_equal(probe("stddev", [c], p, 2.0), ref.stddev(c, p, 2.0), f"stddev {label}")
            for pair in ([c, o], [o, c]):
                assert_bits_equal(probe("correl", pair, p), ref.correl(*pair, p), f"correl {label}")
                assert_bits_equal(probe("beta", pair, p), ref.beta(*pair, p), f"beta {label}")


# Values far beyond their neighbours placed among values level + spread * N(0, 1) (row: value)
# and the period: from the first row whose window (of returns, for BETA) holds none of them,
# VAR, STDDEV, CORREL and BETA are the exact statistics of the window's values within 1e-9 of
# their scale, either side of a pair. Each side's sums measure a removal by the largest square
# that left since they were built afresh, so that a chain of squares each below the loss ratio
# times the next (2^20 at a period of 20), or each within 2^6 (outliers of falling sizes), is
# still found once ordinary values remain. BETA regresses returns, which values near 0 make
# extreme of their own: it is checked where they lie near a level.
MOMENT_EXTREMES = [
    ("1e22, 1e15 and 1e8 in three rows", 20, {40: 1e22, 41: 1e15, 42: 1e8}, 1.0, 1e-2),
    ("1e15 then 1e8", 5, {40: 1e15, 41: 1e8}, 1.0, 1e-2),
    ("999,999,999 once", 20, {40: 999999999.0}, 1.0, 1e-2),
    ("a price near 1.2 recorded once a hundred times too large", 20, {40: 120.0}, 1.2, 1.2e-2),
    ("a chain of squares each 2^18 below the one before", 20, {40: 2.0 ** 40, 41: 2.0 ** 31, 42: 2.0 ** 22, 43: 2.0 ** 13},
     1.0, 1e-2),
    ("a square that overflows", 5, {40: 1e200}, 1.0, 1e-2),
    ("values quartering from 4^10 to 1 among 1e-3 N(0, 1)", 20, {40 + k: 4.0 ** (10 - k) for k in range(11)}, 0.0,
     1e-3),
    ("five outliers among 1e-3 N(0, 1)", 20, {19: -1366518.5, 24: 683412.8, 33: 10385.3, 37: -6839.9, 75: 4880.0},
     0.0, 1e-3),
]


def moment_series(placed, level, spread):
    rng = np.random.default_rng(19)
    clean = level + spread * rng.standard_normal(120)
    y = clean * (1 + 5e-3 * rng.standard_normal(120))
    x = clean.copy()
    for row, value in placed.items():
        x[row] = value
    return [np.float64(v) for v in x], [np.float64(v) for v in y]


def fractions(values, i, period):
    return [Fraction(float(v)) for v in values[i - period + 1:i + 1]]


def exact_variance(values, i, period):
    part = fractions(values, i, period)
    mean = sum(part) / period
    return sum(v * v for v in part) / period - mean * mean


def exact_slope(a, b):
    """The least-squares slope of b on a and its scale (|slope| + 1)."""
    n = len(a)
    slope = (n * sum(p * q for p, q in zip(a, b)) - sum(a) * sum(b)) / (n * sum(p * p for p in a) - sum(a) ** 2)
    return slope, abs(slope) + 1


def returns(values):
    return [np.float64(0) if ref.is_zero(values[k - 1]) else (values[k] - values[k - 1]) / values[k - 1]
            for k in range(1, len(values))]


@pytest.mark.parametrize("shape,period,placed,level,spread", MOMENT_EXTREMES, ids=[e[0] for e in MOMENT_EXTREMES])
def test_running_moments_are_exact_once_extreme_values_left(shape, period, placed, level, spread):
    x, y = moment_series(placed, level, spread)
    last = max(placed)
    with np.errstate(all="ignore"):
        variance, deviation = probe("var", [x], period), probe("stddev", [x], period, 2.0)
        assert_bits_equal(variance, ref.var(x, period), f"{shape}: var")
        assert_bits_equal(deviation, ref.stddev(x, period, 2.0), f"{shape}: stddev")
        for i in range(last + period, len(x)):
            exact = exact_variance(x, i, period)
            assert abs(Fraction(float(variance[i])) - exact) <= exact / 10**9, f"{shape}: var row {i}"
            assert abs(deviation[i] - 2 * math.sqrt(exact)) <= 2 * math.sqrt(exact) / 10**9, f"{shape}: stddev row {i}"
        for a, b in ((x, y), (y, x)):
            correl, beta = probe("correl", [a, b], period), probe("beta", [a, b], period)
            assert_bits_equal(correl, ref.correl(a, b, period), f"{shape}: correl")
            assert_bits_equal(beta, ref.beta(a, b, period), f"{shape}: beta")
            ra, rb = returns(a), returns(b)
            for i in range(last + period, len(x)):
                p, q = fractions(a, i, period), fractions(b, i, period)
                mp, mq = sum(p) / period, sum(q) / period
                covariance = sum((u - mp) * (v - mq) for u, v in zip(p, q))
                exact = float(covariance) / math.sqrt(float(sum((u - mp) ** 2 for u in p) * sum((v - mq) ** 2 for v in q)))
                assert abs(correl[i] - exact) <= 1e-9, f"{shape}: correl row {i}"
                if level != 0 and i > last + period:
                    slope, scale = exact_slope(fractions(ra, i - 1, period), fractions(rb, i - 1, period))
                    assert abs(Fraction(float(beta[i])) - slope) <= scale / 10**9, f"{shape}: beta row {i}"


def test_running_moments_of_values_near_1e_300_after_1e_200_are_those_without_it():
    """The square of 1e-200 underflows to 0 like the window's own: the sums' rule sees nothing
    leave. What it leaves cannot matter: VAR's and STDDEV's squares of the mean underflow too,
    CORREL's variances fall below its threshold (0) and BETA's returns of values below 1e-14
    are 0 (where TA-Lib divides by them). Every row after it left is TA-Lib's own of the series
    without it, BETA's the documented arithmetic's."""
    x, y = moment_series({40: 1e-200}, 1e-300, 1e-302)
    clean, _ = moment_series({}, 1e-300, 1e-302)
    with np.errstate(all="ignore"):
        for function, first, expected in (
                ("var", [x], talib.VAR(np.array(clean), 20)),
                ("stddev", [x], talib.STDDEV(np.array(clean), 20, 2.0)),
                ("correl", [x, y], talib.CORREL(np.array(clean), np.array(y), 20)),
                ("beta", [x, y], ref.beta(clean, y, 20))):
            actual = probe(function, first, 20, 2.0 if function == "stddev" else 0.0)
            np.testing.assert_array_equal(actual[61:], np.asarray(expected, dtype=float)[61:], err_msg=function)
