"""The window kernels against pandas (and numpy where pandas has no such window
function), on random series with NaN runs, fixed seeds. pandas' window functions
read infinities as missing values while the kernels treat them as ordinary values,
so series with infinities are checked against numpy over the raw windows.

Where pandas computes in the same order (counts, extrema, quantiles, ranks, shifts)
the comparison is exact. Where its arithmetic differs (compensated sums, central
moments, its own exponential recurrence), the kernels are held bit for bit to the
documented order through rolling_reference, and pandas is a looser sanity check
whose tolerance says why it cannot be tighter."""
import decimal
import math
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

import rolling_reference as reference
from native_host import run_probe

WINDOWS = [1, 2, 3, 5, 20, 0]
LENGTH = 600


def probe(kernel, values, window=0, extra=None):
    arguments = [kernel, str(window)] + ([] if extra is None else [repr(float(extra))])
    return run_probe("rolling_probe", arguments, values)


def series(seed, infinities=False, length=LENGTH, level=0.0, scales=(1.0,)):
    """Normal values with NaN runs (1 to 30 rows) and, optionally, scattered infinities.
    Mixed scales only where the result does not depend on running sums: a running sum
    that once held 1e3-sized terms keeps their rounding, which pandas' kernels avoid."""
    rng = np.random.default_rng(seed)
    values = level + rng.standard_normal(length) * rng.choice(scales, size=length)
    for _ in range(8):
        start = rng.integers(0, length)
        values[start:start + rng.integers(1, 30)] = np.nan
    if infinities:
        for position in rng.choice(length, size=4, replace=False):
            values[position] = rng.choice([np.inf, -np.inf])
    values[rng.choice(length, size=20, replace=False)] = 0.0
    return values


def stress(seed, length=400):
    """Runs that drive the variance repairs and the run counters: constant runs (0.7, 1e-3,
    2, 1e6 + 0.5) after single large values, which leave rounding residues in the running
    moments (snapped, recomputed, or removed by the constant-window repair), 1e6-level
    runs with a spread of 0.01 (the integer shift of skewness and kurtosis), tiny values
    and NaN runs."""
    rng = np.random.default_rng(seed)
    parts, size = [], 0
    while size < length:
        kind, n = rng.integers(0, 5), int(rng.integers(3, 25))
        if kind == 0:
            part = np.full(n, rng.choice([0.7, 1e-3, 2.0, 1e6 + 0.5]))
        elif kind == 1:
            part = np.array([rng.choice([33.3, 3e4, -5e5])])
        elif kind == 2:
            part = 1e6 + np.round(rng.standard_normal(n), 2)
        elif kind == 3:
            part = np.full(n, np.nan)
        else:
            part = rng.standard_normal(n) * 1e-3
        parts.append(part)
        size += part.size
    return np.concatenate(parts)[:length]


def unit_slips(seed, length=400):
    """The returns of a price recorded twice in the wrong unit (x1000, then x100): a return of
    +999 and one of -0.999 on consecutive rows among returns near 1e-3, whose running sums keep
    the first one's rounding after the second has left unless their residue is measured."""
    rng = np.random.default_rng(seed)
    price = 1.2 * np.exp(np.cumsum(0.002 * rng.standard_normal(length + 1)))
    price[100] *= 1000
    price[250] *= 100
    return price[1:] / price[:-1] - 1


def rolling(values, window, min_periods=1):
    s = pd.Series(values)
    return s.expanding(min_periods=min_periods) if window == 0 else s.rolling(window, min_periods=min_periods)


def assert_same(ours, theirs, rtol=0.0, atol=0.0):
    theirs = np.asarray(theirs, dtype=float)
    assert ours.shape == theirs.shape
    nan_ours, nan_theirs = np.isnan(ours), np.isnan(theirs)
    bad = np.flatnonzero(nan_ours != nan_theirs)
    assert bad.size == 0, f"NaN differs at rows {bad[:10]}: ours {ours[bad[:10]]} pandas {theirs[bad[:10]]}"
    both = ~nan_ours
    a, b = ours[both], theirs[both]
    infinite = np.isinf(a) | np.isinf(b)
    assert np.array_equal(a[infinite], b[infinite]), "infinities differ"
    a, b = a[~infinite], b[~infinite]
    limit = rtol * np.maximum(np.abs(a), np.abs(b)) + atol
    worst = np.flatnonzero(np.abs(a - b) > limit)
    assert worst.size == 0, f"values differ: ours {a[worst[:5]]} pandas {b[worst[:5]]}"


def magnitude(values, window):
    """Absolute error allowance of a running sum: rounding of the largest terms it saw."""
    finite = np.abs(values[np.isfinite(values)])
    return 1e-13 * finite.max() * max(window, 1) if finite.size else 0.0


# ---- the documented arithmetic, bit for bit ----

@pytest.mark.parametrize("window", [1, 2, 3, 5, 20, 0])
def test_running_kernels_follow_the_documented_order_bit_for_bit(window):
    # Plain running sums never reset, Welford with its snapping and recomputation, the
    # shifted compensated walks, the pair sums and the ageing regression sums.
    for values in (series(3), series(17, infinities=True), stress(1), stress(2), unit_slips(5)):
        v = values.tolist()
        other = 0.5 * values + series(8, length=values.size)
        pair = np.concatenate([values, other])
        expected = {
            "sum": reference.sum_mean(v, window, False),
            "mean": reference.sum_mean(v, window, True),
            "var": reference.var_std(v, window, False),
            "std": reference.var_std(v, window, True),
            "skew": reference.moment_walk(v, window, 3),
            "kurt": reference.moment_walk(v, window, 4),
            "slope": reference.regression(v, window, "slope"),
            "rsquare": reference.regression(v, window, "rsquare"),
            "resi": reference.regression(v, window, "resi"),
        }
        for kernel, values_expected in expected.items():
            assert_same(probe(kernel, values, window), values_expected)
        assert_same(probe("cov", pair, window), reference.pair(v, other.tolist(), window, False))
        assert_same(probe("corr", pair, window), reference.pair(v, other.tolist(), window, True))


def integer_series(seed, length=400):
    """0/1 signals, signs and counts with NaN and infinities, then one fraction near the end: the
    sums are exact until it enters."""
    rng = np.random.default_rng(seed)
    values = np.concatenate([(rng.random(length // 4) < 0.2).astype(float), rng.choice([-1.0, 1.0], length // 4),
                             rng.integers(0, 10 ** 6, length // 2).astype(float)])
    values[rng.choice(length, size=12, replace=False)] = np.nan
    values[rng.choice(length, size=4, replace=False)] = [np.inf, -np.inf, np.inf, np.inf]
    return values


@pytest.mark.parametrize("window", [1, 2, 3, 5, 20])
def test_window_sums_of_integers_follow_the_documented_order_bit_for_bit(window):
    # Exact sums take the entering and leaving values as one difference: the same bits.
    for values in (integer_series(31), np.append(integer_series(32), 0.5)):
        v = values.tolist()
        assert_same(probe("sum", values, window), reference.sum_mean(v, window, False))
        assert_same(probe("mean", values, window), reference.sum_mean(v, window, True))


def integers_then_fractions(seed, length=500):
    """0/1 values, then counts with a few of 1e6 whose squares leave a short window's sums exact,
    then (from row 300) returns: the second moments watch nothing until the first fraction enters."""
    rng = np.random.default_rng(seed)
    values = (rng.random(length) < 0.3).astype(float)
    values[150:300] = rng.integers(0, 50, 150)
    values[rng.choice(np.arange(150, 300), size=5, replace=False)] = 1e6
    values[300:] = 0.01 * rng.standard_normal(length - 300)
    values[rng.choice(length, size=10, replace=False)] = np.nan
    return values


def underflowing(seed, length=400):
    """Values near 1e-300 of both signs whose squares are 0, with larger ones whose squares are
    still below the normal doubles (1e-200, a chain 1e-180, 1e-220, 1e-260, and 1e-160) and NaN
    runs: the second moments weigh those removals by their first powers."""
    rng = np.random.default_rng(seed)
    values = 1e-300 * (0.5 + rng.standard_normal(length))
    values[[40, 90, 95, 100, 200, 330]] = [1e-200, 1e-180, 1e-220, 1e-260, -1e-160, 1e-200]
    values[250:256] = np.nan
    return values


def heavy_volumes(seed, length=600):
    """Volumes of a Pareto tail (index 1.5) in sevenths, whose largest values keep the second
    moments' residue for stretches of rows."""
    rng = np.random.default_rng(seed)
    return np.round(1000 * (1 - rng.random(length)) ** (-1 / 1.5)) / 7


def sentinels(seed, length=3000):
    """Returns over blocks of many rows, with a sentinel of 1e6 now and then, a +1e12 then -1e12,
    and NaN runs: the kernels walk most blocks without weighing a removal, and the rule fires in
    the few that hold a sentinel's leaving."""
    rng = np.random.default_rng(seed)
    values = 0.01 * rng.standard_normal(length)
    values[rng.choice(length, size=12, replace=False)] = 1e6
    values[1700:1702] = [1e12, -1e12]
    for start in rng.choice(length, size=4, replace=False):
        values[start:start + rng.integers(1, 80)] = np.nan
    return values


@pytest.mark.parametrize("window", [2, 3, 5, 20, 70, 150])
def test_second_moments_follow_the_documented_order_on_their_rule_bit_for_bit(window):
    # Integers whose sums are exact, values whose squares underflow, heavy-tailed volumes (over
    # thousands of rows too, where long windows pass blocks by a bound of the block as a whole),
    # ordinary returns with sentinels.
    for values, other in ((integers_then_fractions(21), integers_then_fractions(22)),
                          (underflowing(23), series(24, length=400)),
                          (underflowing(25), underflowing(26)),
                          (heavy_volumes(27), heavy_volumes(28)),
                          (heavy_volumes(31, length=4000), heavy_volumes(32, length=4000)),
                          (sentinels(29), sentinels(30))):
        v = values.tolist()
        expected = {
            "var": reference.var_std(v, window, False),
            "std": reference.var_std(v, window, True),
            "slope": reference.regression(v, window, "slope"),
            "rsquare": reference.regression(v, window, "rsquare"),
            "resi": reference.regression(v, window, "resi"),
        }
        for kernel, values_expected in expected.items():
            assert_same(probe(kernel, values, window), values_expected)
        for first, second in ((values, other), (other, values)):
            pair = np.concatenate([first, second])
            assert_same(probe("cov", pair, window), reference.pair(first.tolist(), second.tolist(), window, False))
            assert_same(probe("corr", pair, window), reference.pair(first.tolist(), second.tolist(), window, True))


@pytest.mark.parametrize("window", [1, 4, 0])
def test_window_recomputations_follow_the_documented_order_bit_for_bit(window):
    for values in (series(14, length=200), series(18, infinities=True, length=200), stress(3, length=200)):
        v = values.tolist()
        assert_same(probe("mad", values, window), reference.mad(v, window))
        assert_same(probe("wma", values, window), reference.wma(v, window))


def test_exponential_means_follow_the_documented_order_bit_for_bit():
    for values in (series(15, length=300), series(19, infinities=True, length=300)):
        v = values.tolist()
        assert_same(probe("ema", values, 0, 0), reference.expanding_custom_ema(v))
        for alpha in (0.5, 0.05, 1.0):
            assert_same(probe("ewm", values, 0, alpha), reference.ewm_mean(v, alpha))
        assert_same(probe("ema", values, 0, 20), reference.ewm_mean(v, 2 / 21))


# ---- shifts and differences: exact ----

@pytest.mark.parametrize("window", [1, 3, -1, -2, 0, LENGTH + 5])
def test_ref_and_delta_are_shift_and_diff(window):
    values = series(1)
    s = pd.Series(values)
    expected_ref = np.full(LENGTH, values[0]) if window == 0 else s.shift(window)
    expected_delta = s - values[0] if window == 0 else s - s.shift(window)
    assert_same(probe("ref", values, window), expected_ref)
    assert_same(probe("delta", values, window), expected_delta)


# ---- sums, counts, moments ----

# Beside the common windows, those on both sides of the series' length: the extrema walk
# blocks of the window's size, and a window as long as the series is a single block.
@pytest.mark.parametrize("window", WINDOWS + [64, LENGTH - 1, LENGTH, LENGTH + 1])
def test_count_max_min_are_exact(window):
    values = series(2, scales=(1e-3, 1.0, 1e3))
    assert_same(probe("count", values, window), rolling(values, window, 0).count())
    assert_same(probe("max", values, window), rolling(values, window).max())
    assert_same(probe("min", values, window), rolling(values, window).min())


@pytest.mark.parametrize("window", WINDOWS)
def test_sum_and_mean(window):
    # pandas reads infinities as missing values, so the oracle comparison runs on finite
    # data; the infinity cases are covered below.
    # pandas compensates its running sum and the kernel does not (the order is checked
    # bit for bit above), so they differ by the rounding of the terms the sum has held.
    values = series(3)
    atol = magnitude(values, window or LENGTH)
    assert_same(probe("sum", values, window), rolling(values, window).sum(), 1e-12, atol)
    assert_same(probe("mean", values, window), rolling(values, window).mean(), 1e-12, atol)


def test_sum_keeps_infinity_while_in_window_and_recovers_after():
    values = np.array([1.0, np.inf, 2.0, 3.0, 4.0])
    assert_same(probe("sum", values, 2), [1.0, np.inf, np.inf, 5.0, 7.0])
    values = np.array([1.0, 2.0, np.inf, 3.0, 4.0, 5.0, 6.0, -np.inf, np.inf, 7.0, 8.0, 9.0, 10.0])
    assert_same(probe("sum", values, 3), [1, 3, np.inf, np.inf, np.inf, 12, 15, -np.inf, np.nan, np.nan, np.inf, 24, 27])
    assert_same(probe("mean", values, 3), [1, 1.5, np.inf, np.inf, np.inf, 4, 5, -np.inf, np.nan, np.nan, np.inf, 8, 9])


@pytest.mark.parametrize("window", WINDOWS)
def test_var_and_std(window):
    # pandas' Welford update compensates its mean (Kahan) and zeroes runs of equal values
    # by its own counter; the kernel's plain update differs by the rounding of the squares
    # of the largest values (the absolute allowance), never by more than 1e-12 relative.
    values = series(4)
    for kernel in ("var", "std"):
        expected = getattr(rolling(values, window), kernel)()
        assert_same(probe(kernel, values, window), expected, 1e-12, 1e-14 * np.nanmax(np.abs(values)) ** 2)


@pytest.mark.parametrize("window", [3, 4, 5, 20, 0])
@pytest.mark.parametrize("level", [0.0, 1e6])
def test_skew_and_kurt_agree_with_pandas(window, level):
    values = series(5, level=level)
    if level:
        values = level + np.round(np.random.default_rng(9).standard_normal(LENGTH), 3)
        values[100:120] = np.nan
    # pandas 3 no longer walks the compensated power sums (the walk is checked bit for bit
    # above); its moments agree with the walk only to the conditioning of the power sums,
    # up to about 1e-7 relative for the excess kurtosis of five values near 1e6.
    assert_same(probe("skew", values, window), rolling(values, window).skew(), 1e-8, 1e-8)
    assert_same(probe("kurt", values, window), rolling(values, window).kurt(), 1e-8, 1e-8)


def exact_moments(window_values):
    """The bias-corrected skewness and excess kurtosis (pandas' definitions) of the window's valid
    values in rational arithmetic, the skewness's root taken last to 30 digits; NaN below 3 (4)
    values or where all are equal."""
    xs = [Fraction(v) for v in window_values if v == v]
    n = len(xs)
    if n < 3:
        return math.nan, math.nan
    mean = sum(xs) / n
    m2, m3, m4 = (sum((x - mean) ** k for x in xs) / n for k in (2, 3, 4))
    if m2 == 0:
        return math.nan, math.nan
    square = Fraction(n * (n - 1), (n - 2) ** 2) * m3 * m3 / m2 ** 3
    with decimal.localcontext() as context:
        context.prec = 30
        root = (decimal.Decimal(square.numerator) / decimal.Decimal(square.denominator)).sqrt()
    skew = math.copysign(float(root), m3)
    kurt = float(((n * n - 1) * m4 / (m2 * m2) - 3 * (n - 1) ** 2) / ((n - 2) * (n - 3))) if n > 3 else math.nan
    return skew, kurt


def kurtosis_range(n):
    """The range of the bias-corrected excess kurtosis of n > 3 values: m4 / m2² lies between 1
    and n - 2 + 1 / (n - 1). (The bias-corrected skewness lies within ±√n.)"""
    def kurt(ratio):
        return ((n * n - 1) * ratio - 3 * (n - 1) ** 2) / ((n - 2) * (n - 3))
    return kurt(1.0), kurt(n - 2 + 1 / (n - 1))


def among_small(seed, extremes, length=140):
    """Values near 1e-3 with the given {row: value} outliers."""
    values = 1e-3 * np.random.default_rng(seed).standard_normal(length)
    for row, value in extremes.items():
        values[row] = value
    return values


def chain_then_small(seed):
    """A chain of 12 values each 2^6 below the one before, from 2^60, then values near 1e-3: each
    removal of the chain leaves sums 2^24 times smaller, and the last the window of small ones."""
    values = 1e-3 * np.random.default_rng(seed).standard_normal(200)
    values[40:52] = np.ldexp(1.0, 60 - 6 * np.arange(12)) * (1 + 0.01 * np.arange(12))
    return values


def wandering_price(seed):
    """A price near 10,000 that trends and wanders (steps of 1), with a sentinel of 1e8 every 45
    rows: windows lie thousands of their deviations from the series' level."""
    rng = np.random.default_rng(seed)
    values = 1e4 + np.cumsum(1.0 + rng.standard_normal(300))
    values[10::45] = 1e8
    return values


def level_steps(seed):
    """Levels moved by 1e6 every 30 rows, the values within 1e-3 of them."""
    rng = np.random.default_rng(seed)
    return 1e6 * (np.arange(240) // 30) + 1e-3 * rng.standard_normal(240)


# The cases: the series and which of its values are outliers (rows whose window holds one are
# not held to the exact statistic, only to the statistic's range).
FAR_FROM_THE_SHIFT = {
    "outliers of both signs near 1e-3": (
        lambda: among_small(7, {19: -1366518.5, 24: 683412.8, 33: 10385.3, 37: -6839.9, 75: 4880.0}), 1.0),
    "a pair near 1e-3": (lambda: among_small(8, {33: 1e4, 37: -7e3}), 1.0),
    "alternating extremes near 1e-3": (lambda: among_small(9, {50: 1e9, 51: -1e9, 52: 1e9, 53: -1e9}), 1.0),
    "1e12 once near 1": (lambda: 1 + among_small(10, {60: 1e12}), 1e3),
    "a chain of decreasing values": (lambda: chain_then_small(11), 1.0),
    "returns of a price in the wrong unit": (lambda: unit_slips(12), 1.0),
    "a wandering price with sentinels": (lambda: wandering_price(13), 1e7),
    "levels far apart": (lambda: level_steps(14), math.inf),
}


@pytest.mark.parametrize("case", FAR_FROM_THE_SHIFT)
@pytest.mark.parametrize("window", [4, 5, 20])
def test_skew_and_kurt_of_windows_far_from_the_shift_are_exact(case, window):
    # The power sums are taken about one shift for the series; a window far from it in its own
    # deviations (the bulk once outliers that pulled the series' mean have left, a price that
    # wandered) would lose every digit to cancellation, and a removed outlier's rounding would
    # outweigh a window of small values. Rows whose window holds no outlier equal the exact
    # statistic within 1e-6; every finite row lies within the statistic's range.
    make, outlier = FAR_FROM_THE_SHIFT[case]
    values = make()
    skew, kurt = probe("skew", values, window), probe("kurt", values, window)
    far = np.abs(values) >= outlier
    checked = 0
    for i in range(values.size):
        start = max(0, i - window + 1)
        n = int(np.count_nonzero(~np.isnan(values[start:i + 1])))
        if n < 3:
            continue
        assert not abs(skew[i]) > math.sqrt(n) * (1 + 1e-12), f"{case}: row {i} skewness {skew[i]}"
        if n > 3:
            lowest, highest = kurtosis_range(n)
            assert not (kurt[i] < lowest - 1e-9 or kurt[i] > highest + 1e-9), f"{case}: row {i} kurtosis {kurt[i]}"
        if far[start:i + 1].any():
            continue
        exact_skew, exact_kurt = exact_moments(values[start:i + 1])
        np.testing.assert_allclose([skew[i], kurt[i]], [exact_skew, exact_kurt], rtol=0, atol=1e-6, equal_nan=True,
                                   err_msg=f"{case}, window {window}: row {i}")
        checked += 1
    assert checked > values.size // 3


@pytest.mark.parametrize("window", [3, 5, 20, 0])
def test_skew_and_kurt_repairs_follow_the_documented_order_bit_for_bit(window):
    # The cases above repair the walk both ways: from the rows around the same shift, and around
    # the window's own mean.
    for make, _ in FAR_FROM_THE_SHIFT.values():
        values = make()
        assert_same(probe("skew", values, window), reference.moment_walk(values.tolist(), window, 3))
        assert_same(probe("kurt", values, window), reference.moment_walk(values.tolist(), window, 4))


@pytest.mark.parametrize("window", [1, 5, 0])
def test_order_statistics_treat_infinities_as_values(window):
    values = series(6, infinities=True, length=300, scales=(1e-3, 1.0, 1e3))
    values[40:44] = np.inf
    windows = [values[(0 if window == 0 else max(0, i - window + 1)):i + 1] for i in range(values.size)]

    class Raw:  # pandas' own apply would hand over the infinities as NaN
        @staticmethod
        def apply(function, raw):
            return np.array([function(w) for w in windows], dtype=float)

    r = Raw()

    def over_valid(function):
        return lambda w: function(w[~np.isnan(w)]) if (~np.isnan(w)).any() else np.nan

    def pct_rank(w):
        last = w[-1]
        w = w[~np.isnan(w)]
        return np.nan if np.isnan(last) else ((w < last).sum() + ((w == last).sum() + 1) * 0.5) / w.size

    assert_same(probe("max", values, window), r.apply(over_valid(np.max), raw=True))
    assert_same(probe("min", values, window), r.apply(over_valid(np.min), raw=True))
    assert_same(probe("count", values, window), r.apply(lambda w: (~np.isnan(w)).sum(), raw=True))
    assert_same(probe("rank", values, window), r.apply(pct_rank, raw=True))
    assert_same(probe("quantile", values, window, 0.0), r.apply(over_valid(np.min), raw=True))
    assert_same(probe("quantile", values, window, 1.0), r.apply(over_valid(np.max), raw=True))


@pytest.mark.parametrize("window", WINDOWS)
def test_cov_and_corr_of_valid_pairs(window):
    x = series(7)
    y = 0.5 * x + series(8)
    both = np.concatenate([x, y])
    r = rolling(x, window)
    # pandas forms covariance and correlation from compensated rolling means of x, y and
    # x * y; the kernels use plain pair sums (checked bit for bit above).
    assert_same(probe("cov", both, window), r.cov(pd.Series(y)), 1e-12, magnitude(x * y, window or LENGTH))
    corr = probe("corr", both, window)
    expected = r.corr(pd.Series(y))
    # The kernel refuses near-flat windows (deviation <= 2e-5) where pandas still divides.
    flat = np.isnan(corr) & ~np.isnan(expected)
    assert not flat.any() or window in (1, 2)
    keep = ~flat
    # Two-pair windows (correlation +-1) amplify the different rounding to about 6e-11.
    assert_same(corr[keep], expected[keep], 1e-10, 1e-12)


# ---- order statistics ----

@pytest.mark.parametrize("window", WINDOWS)
@pytest.mark.parametrize("q", [0.0, 0.25, 0.5, 0.9, 1.0])
def test_quantile_is_exact(window, q):
    values = series(10, scales=(1e-3, 1.0, 1e3))
    assert_same(probe("quantile", values, window, q), rolling(values, window).quantile(q))


@pytest.mark.parametrize("window", WINDOWS)
def test_rank_is_pandas_pct_rank(window):
    values = series(11, scales=(1e-3, 1.0, 1e3))
    values[::7] = 1.0  # ties
    # Both divide the exact average place (a half-integer) by the count: exact.
    assert_same(probe("rank", values, window), rolling(values, window).rank(pct=True))


def test_window_beyond_length_is_expanding():
    values = series(12)
    for kernel in ("sum", "mean", "count", "max", "min", "quantile", "rank", "idxmax"):
        extra = 0.3 if kernel == "quantile" else None
        assert_same(probe(kernel, values, 2147483647, extra), probe(kernel, values, 0, extra))


@pytest.mark.parametrize("window", [1, 3, 5, 0])
def test_idx_extrema_are_numpy_argmax_over_raw_windows(window):
    values = series(13, length=200)
    r = rolling(values, window)
    for kernel, pick in (("idxmax", np.argmax), ("idxmin", np.argmin)):
        expected = r.apply(lambda w: pick(w) + 1 if not np.isnan(w).all() else np.nan, raw=True)
        assert_same(probe(kernel, values, window), expected)


@pytest.mark.parametrize("window", [1, 4, 0])
def test_mad_is_mean_absolute_deviation(window):
    values = series(14, length=200)

    def mad(w):
        w = w[~np.isnan(w)]
        return np.mean(np.abs(w - w.mean())) if w.size else np.nan

    # numpy's mean sums pairwise, the kernel from left to right (checked bit for bit above).
    assert_same(probe("mad", values, window), rolling(values, window).apply(mad, raw=True), 1e-12, 1e-12)


# ---- exponential and regression ----

@pytest.mark.parametrize("x,kwargs", [(0.5, {"alpha": 0.5}), (0.05, {"alpha": 0.05}),
                                      (3, {"span": 3}), (20, {"span": 20}), (1, {"span": 1})])
def test_ema_is_pandas_ewm_mean(x, kwargs):
    values = series(15)
    # pandas updates a weighted average (and derives alpha through the centre of mass);
    # the kernel keeps the numerator and denominator apart (checked bit for bit above).
    expected = pd.Series(values).ewm(adjust=True, ignore_na=False, **kwargs).mean().to_numpy().copy()
    if x == 1:
        # With alpha 1 nothing of the past survives: a NaN row has no average to repeat.
        expected[np.isnan(values)] = np.nan
    assert_same(probe("ema", values, 0, x), expected, 1e-12, 1e-12)


def least_squares(values, window):
    """numpy's fit of each window against time: slope, R-squared and the last row's residual."""
    def fit(w):
        x = np.arange(1, w.size + 1, dtype=float)
        keep = ~np.isnan(w)
        if keep.sum() < 2:
            return np.nan, np.nan, np.nan
        slope, intercept = np.polyfit(x[keep], w[keep], 1)
        r2 = np.corrcoef(x[keep], w[keep])[0, 1] ** 2
        return slope, r2, w[-1] - (slope * x[-1] + intercept)

    rows = [fit(values[(0 if window == 0 else max(0, i - window + 1)):i + 1]) for i in range(values.size)]
    return dict(zip(("slope", "rsquare", "resi"), (np.array(c) for c in zip(*rows))))


@pytest.mark.parametrize("window", [3, 10, 0])
def test_regression_is_least_squares_on_time(window):
    values = series(16, length=200)
    # numpy fits each window afresh while the kernel ages running sums (checked bit for
    # bit above), so the two agree only to the conditioning of those sums.
    for kernel, expected in least_squares(values, window).items():
        ours = probe(kernel, values, window)
        keep = ~np.isnan(expected) & np.isfinite(ours)
        assert_same(ours[keep], expected[keep], 1e-6, 1e-6 * np.nanmax(np.abs(values)))


@pytest.mark.parametrize("window", [50, 51, 1000, 100_000_000, 2147483647])
def test_regression_windows_beyond_the_rows_fit_every_row(window):
    # The exact line 2i + 1: the newest row of a window far beyond the rows sits at
    # x = window, whose square is past the precision of a double.
    values = 2.0 * np.arange(50) + 1.0
    expected = {"slope": 2.0, "rsquare": 1.0, "resi": 0.0}
    for kernel, value in expected.items():
        ours = probe(kernel, values, window)
        assert np.isnan(ours[0])
        assert_same(ours[1:], np.full(49, value))
        assert_same(ours, probe(kernel, values, 50))
    assert_same(probe("slope", series(16, length=200), 10**8), probe("slope", series(16, length=200), 200))


@pytest.mark.parametrize("window", [3, 20])
def test_running_kernels_recover_when_the_last_infinity_leaves(window):
    # One infinity used to leave inf - inf in the running state for good. Rows whose
    # window holds an infinity are checked bit for bit above; every other row is the
    # statistic of its finite values, which pandas computes afresh.
    values = series(17, infinities=True)
    other = 0.5 * np.where(np.isinf(values), 0.0, values) + series(8)
    held = np.array([np.isinf(values[max(0, i - window + 1):i + 1]).any() for i in range(values.size)])
    clear = ~held
    assert (clear & (np.cumsum(held) > 0)).sum() > 200  # many rows follow an infinity
    r = rolling(values, window)
    expected = {
        "sum": (r.sum(), 1e-12, magnitude(values, window)),
        "mean": (r.mean(), 1e-12, magnitude(values, window)),
        "var": (r.var(), 1e-12, 1e-14 * np.nanmax(np.abs(values[np.isfinite(values)])) ** 2),
        "std": (r.std(), 1e-12, 1e-14 * np.nanmax(np.abs(values[np.isfinite(values)])) ** 2),
        "skew": (r.skew(), 1e-8, 1e-8),
        "kurt": (r.kurt(), 1e-8, 1e-8),
    }
    for kernel, (oracle, rtol, atol) in expected.items():
        assert_same(probe(kernel, values, window)[clear], oracle.to_numpy()[clear], rtol, atol)
    pair = np.concatenate([values, other])
    assert_same(probe("cov", pair, window)[clear], r.cov(pd.Series(other)).to_numpy()[clear], 1e-12, 1e-12)
    assert_same(probe("corr", pair, window)[clear], r.corr(pd.Series(other)).to_numpy()[clear], 1e-10, 1e-12)
    for kernel, oracle in least_squares(values, window).items():
        ours = probe(kernel, values, window)
        # A window of one valid value divides rounding residues of the aged sums, as
        # on finite data (see the regression test below).
        keep = clear & ~np.isnan(oracle) & np.isfinite(ours)
        assert keep.sum() > 0.9 * (clear & ~np.isnan(oracle)).sum()
        assert_same(ours[keep], oracle[keep], 1e-6, 1e-6)


# ---- errors ----

@pytest.mark.parametrize("kernel,window,extra,message", [
    ("mean", -1, None, "window must be >= 0. (Parameter 'window')"),
    ("quantile", 3, 1.5, "q must be in [0, 1]. (Parameter 'q')"),
    ("ema", 0, -1, "N must be >= 0. (Parameter 'n')"),
    ("ewm", 0, 0.0, "alpha must be in (0, 1]. (Parameter 'alpha')"),
])
def test_argument_errors(kernel, window, extra, message):
    with pytest.raises(RuntimeError) as error:
        probe(kernel, np.ones(3), window, extra)
    assert str(error.value) == message


def test_empty_input_checks_quantile_and_regression_first():
    assert probe("mean", np.array([]), -1).size == 0
    with pytest.raises(RuntimeError, match="q must be"):
        probe("quantile", np.array([]), 3, 1.5)
    with pytest.raises(RuntimeError, match="window must be"):
        probe("slope", np.array([]), -1)
