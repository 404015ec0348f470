"""The compatibility kernels against the libraries whose conventions they carry: pandas'
rolling sum, mean, var, std, cov, corr and adjusted ewm, scipy's biased skewness and
kurtosis, numpy's argmax and argmin. Random series with NaN runs (1 to 30 rows), zeros and
infinities, fixed seeds.

pandas reads infinities in a rolling window as missing; the operators hand these kernels
normalised inputs for the same reason, so sum, mean and variance get the normalised series
here, while covariance and correlation normalise by themselves and get the infinities.

Rolling sum and mean follow pandas' own arithmetic (separate add and remove compensations,
the equal-value run) and must agree to the bit. The exponential mean fuses its weighted sum
where pandas rounds twice: a few ulps, growing slowly with the number of rows a small
factor keeps in the mean. The variance update fuses one product as well, and pandas' own
update has moved on from the compensated Welford walk; both are running sums whose rounding
drifts with the history, so variance, covariance and correlation are held to an absolute
tolerance at the data's squared scale (their bit-exact order is pinned by the unit tables).
Moments are compared with scipy on each window's valid values: the same formulas summed in
another order."""
import numpy as np
import pandas as pd
import pytest
from scipy import stats

from native_host import run_probe

WINDOWS = [1, 2, 3, 7, 30, 1000]
LENGTH = 700


def probe(kernel, values, window=1, a=0, b=0):
    return run_probe("xa_compat_probe", [kernel, str(window), repr(float(a)), repr(float(b))], values)


def series(seed, infinities=True, level=0.0, length=LENGTH):
    rng = np.random.default_rng(seed)
    values = level + rng.standard_normal(length)
    for _ in range(8):
        start = rng.integers(0, length)
        values[start:start + rng.integers(1, 30)] = np.nan
    values[rng.choice(length, size=20, replace=False)] = 0.0
    # Runs of one repeated value exercise the equal-run rule.
    start = rng.integers(0, length - 40)
    values[start:start + 25] = 1.25
    if infinities:
        values[rng.choice(length, size=5, replace=False)] = rng.choice([np.inf, -np.inf], size=5)
    return values


def normalised(values):
    return np.where(np.isfinite(values), values, np.nan)


def assert_close_at_scale(actual, expected, data, rtol=1e-12):
    """Same NaN rows; values within rtol of the data's largest square (absolute)."""
    assert np.array_equal(np.isnan(actual), np.isnan(expected))
    scale = np.nanmax(np.where(np.isfinite(data), data, np.nan) ** 2)
    np.testing.assert_allclose(actual, expected, rtol=rtol, atol=rtol * scale)


def assert_ulps(actual, expected, ulps):
    assert np.array_equal(np.isnan(actual), np.isnan(expected))
    finite = ~np.isnan(expected)
    scale = np.spacing(np.maximum(np.abs(actual[finite]), np.abs(expected[finite])))
    worst = np.max(np.abs(actual[finite] - expected[finite]) / np.maximum(scale, np.spacing(1.0) * 1e-3),
                   initial=0.0)
    assert worst <= ulps, f"{worst} ulps"


@pytest.mark.parametrize("window", WINDOWS)
@pytest.mark.parametrize("minimum", [0, 1, 3])
@pytest.mark.parametrize("kernel", ["sum", "mean"])
def test_rolling_sum_and_mean_match_pandas_to_the_bit(kernel, window, minimum):
    if minimum > window:
        pytest.skip("pandas refuses a minimum count above the window")
    for seed in range(3):
        values = normalised(series(seed))
        rolling = pd.Series(values).rolling(window, min_periods=minimum)
        expected = (rolling.sum() if kernel == "sum" else rolling.mean()).to_numpy()
        actual = probe(kernel, values, window, minimum)
        np.testing.assert_array_equal(actual, expected)


@pytest.mark.parametrize("window", WINDOWS)
@pytest.mark.parametrize("ddof", [0, 1, 2])
@pytest.mark.parametrize("kernel", ["var", "std"])
def test_rolling_variance_matches_pandas_within_ulps(kernel, window, ddof):
    for seed in range(3):
        values = normalised(series(seed, level=5.0))
        rolling = pd.Series(values).rolling(window, min_periods=1)
        expected = (rolling.var(ddof=ddof) if kernel == "var" else rolling.std(ddof=ddof)).to_numpy().copy()
        # A window left with one valid value has no spread: exactly 0 here, while pandas may
        # keep the residue of the values that left it.
        single = (rolling.count().to_numpy() == 1) & ~np.isnan(expected)
        expected[single] = 0.0
        actual = probe(kernel, values, window, 1, ddof)
        assert_close_at_scale(actual, expected, values if kernel == "var" else np.sqrt(np.abs(values)))


@pytest.mark.parametrize("window", WINDOWS)
@pytest.mark.parametrize("kernel", ["cov", "corr"])
def test_rolling_pair_statistics_match_pandas(kernel, window):
    if window < 2:
        pytest.skip("pandas refuses a minimum count above the window")
    for seed in range(3):
        x = series(seed)
        y = 0.5 * np.nan_to_num(x, nan=0.0, posinf=0.0, neginf=0.0) + series(seed + 100)
        a = pd.Series(normalised(x))
        b = pd.Series(normalised(y))
        keep = a.notna() & b.notna()
        a, b = a.where(keep), b.where(keep)
        rolling = a.rolling(window, min_periods=2)
        expected = (rolling.cov(b, ddof=1) if kernel == "cov" else rolling.corr(b, ddof=1)).to_numpy()
        actual = probe(kernel, np.concatenate([x, y]), window, 2, 1)
        if kernel == "cov":
            assert_close_at_scale(actual, expected, np.concatenate([x, y]))
        else:
            # A correlation divides by the window's spread: the drift of the running moments
            # weighs more where the spread is small.
            assert_close_at_scale(actual, expected, np.ones(1), rtol=1e-7)


@pytest.mark.parametrize("alpha", [1.0, 0.5, 2 / 11, 0.01])
def test_exponential_mean_matches_pandas_within_ulps(alpha):
    for seed in range(3):
        values = series(seed, infinities=False, level=3.0)
        values[:4] = np.nan
        expected = pd.Series(values).ewm(alpha=alpha, adjust=True, ignore_na=False).mean().to_numpy()
        assert_ulps(probe("ewm", values, 1, alpha), expected, 16)


@pytest.mark.parametrize("span", [1, 3, 12, 26])
def test_span_exponential_mean_matches_pandas(span):
    values = series(7, infinities=False, level=3.0)
    expected = pd.Series(values).ewm(span=span, adjust=True, ignore_na=False).mean().to_numpy()
    assert_ulps(probe("ewmspan", values, span), expected, 4)


def windows(values, window):
    for i in range(len(values)):
        yield values[max(0, i - window + 1):i + 1]


@pytest.mark.parametrize("window", [3, 4, 5, 12, 40])
@pytest.mark.parametrize("kernel", ["skew", "kurt"])
def test_biased_moments_match_scipy(kernel, window):
    values = normalised(series(11))
    actual = probe(kernel, values, window)
    needed = 3 if kernel == "skew" else 4
    for i, w in enumerate(windows(values, window)):
        valid = w[~np.isnan(w)]
        if len(valid) < needed or np.ptp(valid) == 0:
            assert np.isnan(actual[i]), i
            continue
        expected = stats.skew(valid, bias=True) if kernel == "skew" else stats.kurtosis(valid, bias=True)
        np.testing.assert_allclose(actual[i], expected, rtol=1e-9, atol=1e-12, err_msg=str(i))


@pytest.mark.parametrize("window", [1, 2, 5, 30])
@pytest.mark.parametrize("kernel", ["argmax", "argmin"])
def test_arg_extremes_match_numpy(kernel, window):
    rng = np.random.default_rng(5)
    values = normalised(series(5))
    values[rng.choice(LENGTH, size=60, replace=False)] = np.round(rng.standard_normal(60))
    function = np.argmax if kernel == "argmax" else np.argmin
    expected = [function(w) for w in windows(values, window)]
    np.testing.assert_array_equal(probe(kernel, values, window), expected)
