"""The indicators computed in-house against TA-Lib's Python module, on random
well-conditioned OHLCV bars (fixed seeds) and periods of 2 and more.

Output alignment is checked exactly: every row that TA-Lib leaves NaN is NaN here,
every row it fills is filled, and the first filled row is TA-Lib's lookback.

Values are exact where both sides do the same operations in the same order. Where
they do not, the tolerance next to the indicator bounds the difference that the
documented arithmetic can make: a fused multiply-add rounds once where TA-Lib
rounds the product and then the sum, and running sums carry those roundings from
every row they ever held. The bounds are worst cases over the whole series, so a
wrong formula, a wrong window or a misplaced row still fails by far."""
import numpy as np
import pytest
import talib
from talib import abstract

from talib_compat_probe import probe

EPS = np.finfo(float).eps
LENGTH = 600
SEEDS = [3, 17, 2024]
PERIODS = [2, 3, 5, 14, 30]


def bars(seed, length=LENGTH):
    """A geometric random walk near 100 with open, high, low around it and volumes
    of 1e5 to 1e6: no flat bar, no zero price, no NaN."""
    rng = np.random.default_rng(seed)
    close = 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, length)))
    open_ = close * np.exp(rng.normal(0.0, 0.005, length))
    high = np.maximum(open_, close) * np.exp(np.abs(rng.normal(0.0, 0.005, length)))
    low = np.minimum(open_, close) * np.exp(-np.abs(rng.normal(0.0, 0.005, length)))
    volume = rng.uniform(1e5, 1e6, length)
    return high, low, close, volume


def noise(seed, length=LENGTH):
    """Two correlated standard normal series: well conditioned for moments (mean
    near 0, so the sum of squares does not cancel against the squared sum)."""
    rng = np.random.default_rng(seed + 1)
    x = rng.standard_normal(length)
    return x, 0.6 * x + 0.8 * rng.standard_normal(length)


def windows(values, period):
    """The sums over each window ending at row period - 1 and later, aligned to the rows."""
    out = np.full(len(values), np.nan)
    out[period - 1:] = np.lib.stride_tricks.sliding_window_view(values, period).sum(axis=1)
    return out


def check(ours, reference, name, tolerance=None):
    """Same NaN rows, first valued row = TA-Lib's lookback, and |ours - reference|
    within tolerance (an array or a number; None: exactly equal)."""
    assert ours.shape == reference.shape
    np.testing.assert_array_equal(np.isnan(ours), np.isnan(reference), err_msg=f"{name}: NaN rows")
    valued = ~np.isnan(reference)
    if tolerance is None:
        np.testing.assert_array_equal(ours[valued], reference[valued], err_msg=name)
        return
    bound = np.broadcast_to(tolerance, reference.shape)[valued]
    difference = np.abs(ours[valued] - reference[valued])
    worst = np.argmax(difference - bound) if difference.size else 0
    assert np.all(difference <= bound), (
        f"{name}: row {np.flatnonzero(valued)[worst]} differs by {difference[worst]:.3g}, bound {bound[worst]:.3g}")


def first_valued(values):
    valued = np.flatnonzero(~np.isnan(values))
    return int(valued[0]) if valued.size else None


def lookback(name, **parameters):
    function = abstract.Function(name)
    function.set_parameters(parameters)
    return function.lookback


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("period", PERIODS)
def test_exact_indicators(seed, period):
    """DM, DI and the mid-range indicators do TA-Lib's operations in TA-Lib's order
    (TA-Lib's 100 * (dm / tr) is the same product as (dm / tr) * 100; the extremes
    are the same values whichever way they are found): bit for bit."""
    high, low, close, _ = bars(seed)
    x, _ = noise(seed)
    cases = [
        ("PLUS_DM", probe("plus_dm", [high, low], period), talib.PLUS_DM(high, low, period)),
        ("MINUS_DM", probe("minus_dm", [high, low], period), talib.MINUS_DM(high, low, period)),
        ("PLUS_DI", probe("plus_di", [high, low, close], period), talib.PLUS_DI(high, low, close, period)),
        ("MINUS_DI", probe("minus_di", [high, low, close], period), talib.MINUS_DI(high, low, close, period)),
        ("MIDPOINT", probe("midpoint", [x], period), talib.MIDPOINT(x, period)),
        ("MIDPRICE", probe("midprice", [high, low], period), talib.MIDPRICE(high, low, period)),
    ]
    for name, ours, reference in cases:
        check(ours, reference, f"{name}({period})")
        assert first_valued(ours) == lookback(name, timeperiod=period), name


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("period", PERIODS)
def test_mid_range_after_a_leading_nan(seed, period):
    """A NaN row in front (in no window from row period on) must leave the later rows
    equal to TA-Lib's over the series without it, bit for bit."""
    high, low, _, _ = bars(seed)
    ours = probe("midprice", [np.r_[np.nan, high], np.r_[np.nan, low]], period)[1:]
    check(ours[period - 1:], talib.MIDPRICE(high, low, period)[period - 1:], f"MIDPRICE({period})")
    ours = probe("midpoint", [np.r_[np.nan, high]], period)[1:]
    check(ours[period - 1:], talib.MIDPOINT(high, period)[period - 1:], f"MIDPOINT({period})")


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("period", PERIODS)
def test_dx_and_adx(seed, period):
    high, low, close, _ = bars(seed)
    dx = probe("dx", [high, low, close], period)
    # DX is (|p - m| * 100) / (p + m) here and 100 * (|m - p| / (p + m)) in TA-Lib:
    # each within two roundings of the exact quotient, so at most 4 eps apart, relative.
    check(dx, talib.DX(high, low, close, period), f"DX({period})", 4 * EPS * np.abs(talib.DX(high, low, close, period)))
    assert first_valued(dx) == lookback("DX", timeperiod=period)
    adx = probe("adx", [high, low, close], period)
    # ADX averages those DX values (all within [0, 100]) and then smooths them with
    # (adx * (period - 1) + dx) / period, which shrinks an inherited difference: a few
    # ulps of 100 at most.
    check(adx, talib.ADX(high, low, close, period), f"ADX({period})", 8 * EPS * 100.0)
    assert first_valued(adx) == lookback("ADX", timeperiod=period)


@pytest.mark.parametrize("seed", SEEDS)
def test_ad_and_adosc(seed):
    high, low, close, volume = bars(seed)
    ad = talib.AD(high, low, close, volume)
    # Each row adds multiplier * volume (|multiplier| <= 1) to the running total: the
    # fma here and TA-Lib's separate product differ by at most eps * volume, and the
    # sums round at most eps * |ad| apart; differences carry over but never grow, so
    # row i differs by at most eps times the running sum of volume + |ad|, twice over.
    ad_bound = 2 * EPS * np.cumsum(volume + np.abs(ad))
    check(probe("ad", [high, low, close, volume]), ad, "AD", ad_bound)
    for fast, slow in [(2, 5), (5, 2), (3, 10), (12, 26), (4, 4)]:
        ours = probe("adosc", [high, low, close, volume], fast, slow)
        # Two averages of the AD line (each inherits at most the AD bound, the averaging
        # shrinks it) with one more fma rounding per row against TA-Lib's separate products.
        check(ours, talib.ADOSC(high, low, close, volume, fast, slow), f"ADOSC({fast},{slow})", 4 * ad_bound)
        assert first_valued(ours) == lookback("ADOSC", fastperiod=fast, slowperiod=slow)


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("acceleration,maximum", [(0.02, 0.2), (0.05, 0.5), (0.01, 0.1), (0.3, 0.2)])
def test_sar(seed, acceleration, maximum):
    high, low, _, _ = bars(seed)
    ours = probe("sar", [high, low], acceleration, maximum)
    reference = talib.SAR(high, low, acceleration, maximum)
    # One step is sar + af * (ep - sar), fused here, rounded twice in TA-Lib: at most an
    # ulp of the price apart. The step moves sar towards ep (a contraction) and every
    # reversal restarts from the extreme prices, so differences stay at a few ulps.
    check(ours, reference, f"SAR({acceleration},{maximum})", 8 * EPS * np.abs(reference))
    assert first_valued(ours) == lookback("SAR", acceleration=acceleration, maximum=maximum)


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("period", PERIODS)
def test_var_and_stddev(seed, period):
    x, _ = noise(seed)
    # The running sum of squares rounds at the level of the largest window sum on every
    # add and remove (fma here, separate products in TA-Lib), and carries what it has
    # rounded over all rows; m2 - m1 * m1 rounds once here, twice in TA-Lib. So the two
    # variances differ by at most a few eps * rows * the largest mean square of a window.
    var_bound = 4 * EPS * LENGTH * np.nanmax(windows(x * x, period)) / period
    var = probe("var", [x], period)
    check(var, talib.VAR(x, period), f"VAR({period})", var_bound)
    assert first_valued(var) == lookback("VAR", timeperiod=period)
    for deviations in [1.0, 2.0, -1.5]:
        ours = probe("stddev", [x], period, deviations)
        reference = talib.STDDEV(x, period, deviations)
        # Compared as squares: the square of the root times nbDev is the variance times
        # nbDev^2 (up to three roundings), so the variance bound carries over; a variance
        # below 1e-14 gives 0 here, which the bound covers.
        square_bound = deviations ** 2 * (var_bound + 1e-14) + 8 * EPS * reference ** 2
        valued = ~np.isnan(reference) & ~np.isnan(ours)
        assert np.all(np.sign(ours[valued] * reference[valued]) >= 0)
        check(ours ** 2, reference ** 2, f"STDDEV({period},{deviations})", square_bound)
        assert first_valued(ours) == lookback("STDDEV", timeperiod=period, nbdev=deviations)


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("period", PERIODS)
def test_correl(seed, period):
    x, y = noise(seed)
    ours = probe("correl", [x, y], period)
    reference = talib.CORREL(x, y, period)
    # Running sums of x, y, x^2, y^2 and xy: each differs by at most a few eps * rows *
    # the largest window sum of squares (d below). With vx, vy the window's centred sums
    # of squares and c its centred cross sum, r = c / sqrt(vx * vy) moves by at most
    # d / sqrt(vx * vy) + |r| * (d / vx + d / vy) / 2.
    d = 4 * EPS * LENGTH * np.nanmax(np.maximum(windows(x * x, period), windows(y * y, period)))
    vx = windows(x * x, period) - windows(x, period) ** 2 / period
    vy = windows(y * y, period) - windows(y, period) ** 2 / period
    bound = d / np.sqrt(vx * vy) + (d / vx + d / vy) / 2
    check(ours, reference, f"CORREL({period})", bound)
    assert first_valued(ours) == lookback("CORREL", timeperiod=period)


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("period", PERIODS)
def test_beta(seed, period):
    high, _, close, _ = bars(seed)
    ours = probe("beta", [close, high], period)
    reference = talib.BETA(close, high, period)
    # Returns are computed alike. The running sums of rx^2 and rx * ry (fma here,
    # separate products in TA-Lib) differ by at most a few eps * rows * their largest
    # window sums m; beta = num / den with den = p * sxx - sx^2 then moves by at most
    # p * m * (1 + |beta|) / den, times that factor.
    rx = np.concatenate([[np.nan], np.diff(close) / close[:-1]])
    ry = np.concatenate([[np.nan], np.diff(high) / high[:-1]])
    sxx = np.concatenate([[np.nan], windows(rx[1:] ** 2, period)])
    sx = np.concatenate([[np.nan], windows(rx[1:], period)])
    m = np.nanmax(np.concatenate([[np.nan], windows(np.abs(rx[1:] * ry[1:]), period)]))
    m = max(m, np.nanmax(sxx))
    den = period * sxx - sx ** 2
    bound = 4 * EPS * LENGTH * period * m * (1 + np.abs(reference)) / den
    check(ours, reference, f"BETA({period})", bound)
    assert first_valued(ours) == lookback("BETA", timeperiod=period)


@pytest.mark.parametrize("length", [0, 1, 2, 9])
def test_series_shorter_than_the_lookback(length):
    """Too few rows: TA-Lib fills nothing and neither do we (an empty series stays empty)."""
    high, low, close, volume = (column[:length] for column in bars(5, 40))
    cases = [
        (lambda: probe("adx", [high, low, close], 5), lambda: talib.ADX(high, low, close, 5)),
        (lambda: probe("dx", [high, low, close], 14), lambda: talib.DX(high, low, close, 14)),
        (lambda: probe("plus_di", [high, low, close], 14), lambda: talib.PLUS_DI(high, low, close, 14)),
        (lambda: probe("minus_dm", [high, low], 14), lambda: talib.MINUS_DM(high, low, 14)),
        (lambda: probe("correl", [close, low], 14), lambda: talib.CORREL(close, low, 14)),
        (lambda: probe("beta", [close, low], 14), lambda: talib.BETA(close, low, 14)),
        (lambda: probe("var", [close], 14), lambda: talib.VAR(close, 14)),
        (lambda: probe("midprice", [high, low], 14), lambda: talib.MIDPRICE(high, low, 14)),
        (lambda: probe("adosc", [high, low, close, volume], 3, 10),
         lambda: talib.ADOSC(high, low, close, volume, 3, 10)),
        (lambda: probe("sar", [high, low], 0.02, 0.2), lambda: talib.SAR(high, low, 0.02, 0.2)),
    ]
    for ours, reference in cases:
        values = ours()
        assert values.shape == (length,)
        if length > 0:
            np.testing.assert_array_equal(np.isnan(values), np.isnan(reference()))
