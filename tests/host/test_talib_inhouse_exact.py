"""The indicators computed in-house against their documented arithmetic
(talib_inhouse_reference), bit for bit, on hostile bars: NaN, signed zeros, infinities,
huge values, flat and repeated bars, integer prices full of ties, series shorter than
the period, and periods of 1."""
import numpy as np
import pytest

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
