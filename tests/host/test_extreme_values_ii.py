"""Once extreme values have left a window, its row is the exact statistic of the window, in every
operator that keeps a running state (built-in, default, compatibility and in-house TA-Lib). The
table crosses those operators with the extreme values real data bring: a sentinel and its
opposite in the changes of a series, finite values of both signs up to the largest double,
chains of decreasing sizes, a sentinel repeated every few rows, a price in the wrong unit and its
returns, values below the size at which the sums are added up afresh, outliers of both signs
around windows of small values, and a value whose square underflows among values near 1e-300;
windows of 5, 20 and 250 rows. Instrument "A" holds the values, "B" is the same series without
them. On A, every row after the first value whose window holds none of them equals the exact
statistic of its window (integer arithmetic on the window's doubles, rounded once; roots within
an ulp) within 1e-9 of the statistic's scale; B's rows equal it too, and B's results are to the
bit what B gives alone. The rows checked: every row for the first 40 such rows, then every 7th."""
import math
import re
from dataclasses import dataclass

import numpy as np
import pytest

from extreme_values import RUNNING_STATE_OPERATORS, results, two_instruments

LARGEST = float(np.finfo(float).max)


# --- Exact window sums --------------------------------------------------------------------------

def as_integers(values):
    """The values times 2^k as Python integers, k the least power that makes every finite value an
    integer; rows that are not finite hold 0 and are marked missing."""
    finite = np.isfinite(values)
    ratios = [v.as_integer_ratio() if ok else (0, 1) for v, ok in zip(values.tolist(), finite.tolist())]
    bits = max(d.bit_length() - 1 for _, d in ratios)
    ints = np.empty(len(ratios), dtype=object)
    ints[:] = [n << (bits - d.bit_length() + 1) for n, d in ratios]
    return ints, bits, np.concatenate([[0], np.cumsum(~finite)])


class Exact:
    """One instrument's series as exact integers (|name| for the magnitudes, "row" the row
    number), with prefix sums of their products."""

    def __init__(self, columns):
        self.ints, self.bits, self.missing, self.prefixes = {}, {}, {}, {}
        for name, values in columns.items():
            ints, bits, missing = as_integers(values)
            for key, series in ((name, ints), (f"|{name}|", np.abs(ints))):
                self.ints[key], self.bits[key], self.missing[key] = series, bits, missing

    def prefix(self, names):
        if names not in self.prefixes:
            terms = self.ints[names[0]]
            for name in names[1:]:
                terms = terms * self.ints[name]
            self.prefixes[names] = np.concatenate([np.array([0], dtype=object), np.cumsum(terms)])
        return self.prefixes[names]


class Windows:
    """Exact sums over the windows of n rows that end at the given rows. The sum of a product of
    series is an integer: the product times 2^bits(names). The position t of a row in its window
    runs from 1 (oldest) to n."""

    def __init__(self, exact, rows, n):
        self.exact, self.n = exact, n
        self.rows = np.asarray(rows).astype(object)
        self.end = np.asarray(rows) + 1

    def sum(self, *names):
        for name in names:
            missing = self.exact.missing[name]
            assert np.all(missing[self.end] == missing[self.end - self.n]), f"a window holds a missing {name}"
        prefix = self.exact.prefix(names)
        return prefix[self.end] - prefix[self.end - self.n]

    def at(self, name):
        return self.exact.ints[name][self.end - 1]

    def bits(self, *names):
        return sum(self.exact.bits[name] for name in names)

    def spread(self, a, b=None):
        """n^2 times the population covariance of a and b (the variance of a without b), times
        2^bits(a, b)."""
        b = a if b is None else b
        return self.n * self.sum(a, b) - self.sum(a) * self.sum(b)

    def position_spread(self):
        return self.n * self.n * (self.n * self.n - 1) // 12

    def position_co_spread(self, name):
        positions = self.sum("row", name) - (self.rows - self.n) * self.sum(name)
        return self.n * positions - self.n * (self.n + 1) // 2 * self.sum(name)


def pairs(num, den):
    num, den = np.broadcast_arrays(np.asarray(num, dtype=object), np.asarray(den, dtype=object))
    return zip(num.ravel().tolist(), den.ravel().tolist())


def quotient(num, den):
    """num / den of integers, rounded once (CPython divides integers with one rounding)."""
    return np.array([int(a) / int(b) for a, b in pairs(num, den)], dtype=float)


def root_of_quotient(num, den):
    """sqrt(num / den) of integers num >= 0 < den, no intermediate leaving the doubles."""
    out = []
    for a, b in pairs(num, den):
        a, b = int(a), int(b)
        if a == 0:
            out.append(0.0)
            continue
        e = a.bit_length() - b.bit_length()
        e -= e % 2
        q = a / (b << e) if e >= 0 else (a << -e) / b
        out.append(math.ldexp(math.sqrt(q), e // 2))
    return np.array(out, dtype=float)


def signed_root(signed, num, den):
    """sign(signed) sqrt(num / den)."""
    signs = np.array([(s > 0) - (s < 0) for s in np.asarray(signed, dtype=object).ravel().tolist()], dtype=float)
    return signs * root_of_quotient(num, den)


# --- Exact statistics ---------------------------------------------------------------------------
# Each reference gives, for the windows of w rows ending at the given rows, the exact statistic
# rounded once and the tolerance: 1e-9 of the scale its rounding is measured against. For a sum
# or a mean the sum (mean) of |x|; for a variance the variance itself; for a covariance the
# product of the two deviations; for a slope sqrt(var(x) / var(t)); where a statistic combines
# a mean with a spread (z-score, bands, bias, residual, VWAP), the sum of what the rounding of
# each part moves it by. Correlations and R^2 within 1e-9, skewness and kurtosis within 1e-6.

RELATIVE = 1e-9


def mean_of(win, x):
    return quotient(win.sum(x), win.n << win.bits(x)), quotient(win.sum(f"|{x}|"), win.n << win.bits(x))


def total(exact, rows, w):
    win = Windows(exact, rows, w)
    return quotient(win.sum("x"), 1 << win.bits("x")), RELATIVE * quotient(win.sum("|x|"), 1 << win.bits("x"))


def mean(exact, rows, w):
    value, magnitude = mean_of(Windows(exact, rows, w), "x")
    return value, RELATIVE * magnitude


def variance_of(win, x, ddof):
    return quotient(win.spread(x), (win.n * (win.n - ddof)) << 2 * win.bits(x))


def variance_scale(win, x, ddof):
    # Where the window's values are all equal, the rounding level of their squares.
    v = variance_of(win, x, ddof)
    m, _ = mean_of(win, x)
    return np.where(v == 0, 2.0 ** -52 * m * m, v)


def variance(ddof):
    def reference(exact, rows, w):
        win = Windows(exact, rows, w)
        return variance_of(win, "x", ddof), RELATIVE * variance_scale(win, "x", ddof)
    return reference


def deviation_of(win, x, ddof):
    return root_of_quotient(win.spread(x), (win.n * (win.n - ddof)) << 2 * win.bits(x))


def deviation(ddof):
    def reference(exact, rows, w):
        win = Windows(exact, rows, w)
        return deviation_of(win, "x", ddof), RELATIVE * np.sqrt(variance_scale(win, "x", ddof))
    return reference


def ta_deviation(exact, rows, w):
    # TSStdDev: 0 below a population variance of 1e-14.
    win = Windows(exact, rows, w)
    v = variance_of(win, "x", 0)
    return np.where(v < 1e-14, 0.0, deviation_of(win, "x", 0)), RELATIVE * np.sqrt(variance_scale(win, "x", 0))


def skew(exact, rows, w):
    # pandas: sqrt(n (n - 1)) / (n - 2) m3 / m2^1.5, m2, m3 the window's central moments.
    win = Windows(exact, rows, w)
    n, s1, s2, s3 = win.n, win.sum("x"), win.sum("x", "x"), win.sum("x", "x", "x")
    m2 = win.spread("x")
    m3 = n * n * s3 - 3 * n * s1 * s2 + 2 * s1 ** 3
    return math.sqrt(n * (n - 1)) / (n - 2) * signed_root(m3, m3 * m3, m2 ** 3), 1e-6


def kurt(exact, rows, w):
    # pandas: ((n^2 - 1) m4 / m2^2 - 3 (n - 1)^2) / ((n - 2) (n - 3)).
    win = Windows(exact, rows, w)
    n, s1, s2, s3, s4 = win.n, win.sum("x"), win.sum("x", "x"), win.sum("x", "x", "x"), win.sum("x", "x", "x", "x")
    m2 = win.spread("x")
    m4 = n ** 3 * s4 - 4 * n * n * s1 * s3 + 6 * n * s1 * s1 * s2 - 3 * s1 ** 4
    return quotient((n * n - 1) * m4 - 3 * (n - 1) ** 2 * m2 * m2, (n - 2) * (n - 3) * m2 * m2), 1e-6


def covariance(a, b):
    def reference(exact, rows, w):
        win = Windows(exact, rows, w)
        bits = win.bits(a) + win.bits(b)
        scale = root_of_quotient(win.spread(a) * win.spread(b), (win.n * (win.n - 1)) ** 2 << 2 * bits)
        return quotient(win.spread(a, b), (win.n * (win.n - 1)) << bits), RELATIVE * scale
    return reference


def correlation_of(win, a, b):
    c = win.spread(a, b)
    return signed_root(c, c * c, win.spread(a) * win.spread(b))


def flat(win, x):
    # Corr and Rsquare: NaN where the window's sample deviation is at most 2e-5.
    return deviation_of(win, x, 1) <= 2e-5


def correlation(a, b):
    def reference(exact, rows, w):
        win = Windows(exact, rows, w)
        return np.where(flat(win, a) | flat(win, b), np.nan, correlation_of(win, a, b)), RELATIVE
    return reference


def ta_correlation(a, b):
    # TSCorrel: 0 where the product of the two sums of squared deviations is below 1e-14.
    def reference(exact, rows, w):
        win = Windows(exact, rows, w)
        product = quotient(win.spread(a) * win.spread(b), (win.n * win.n) << 2 * (win.bits(a) + win.bits(b)))
        return np.where(product < 1e-14, 0.0, correlation_of(win, a, b)), RELATIVE
    return reference


def slope(exact, rows, w):
    # Against the positions 1 to n; its scale sqrt(var(x) / var(t)).
    win = Windows(exact, rows, w)
    t = win.position_spread()
    scale = root_of_quotient(win.spread("x"), t << 2 * win.bits("x"))
    return quotient(win.position_co_spread("x"), t << win.bits("x")), RELATIVE * scale


def rsquare(exact, rows, w):
    win = Windows(exact, rows, w)
    c = win.position_co_spread("x")
    return np.where(flat(win, "x"), np.nan, quotient(c * c, win.position_spread() * win.spread("x"))), RELATIVE


def residual(exact, rows, w):
    # x[i] - mean - slope (n - (n + 1) / 2), over 2 n var(t) n^2 / 12; the fitted value is a value
    # at the level of x: its scale, the mean magnitude.
    win = Windows(exact, rows, w)
    n, t = win.n, win.position_spread()
    num = 2 * n * t * win.at("x") - 2 * t * win.sum("x") - n * (n - 1) * win.position_co_spread("x")
    _, magnitude = mean_of(win, "x")
    return quotient(num, (2 * n * t) << win.bits("x")), RELATIVE * magnitude


def vwap(p, v):
    # sum(p v) / sum(v); the rounding of either sum moves it by its magnitude over |sum(v)|.
    def reference(exact, rows, w):
        win = Windows(exact, rows, w)
        value = quotient(win.sum(p, v), win.sum(v) << win.bits(p))
        volume = np.abs(quotient(win.sum(v), 1 << win.bits(v)))
        scale = (quotient(win.sum(f"|{p}|", f"|{v}|"), 1 << win.bits(p, v))
                 + np.abs(value) * quotient(win.sum(f"|{v}|"), 1 << win.bits(v))) / volume
        return value, RELATIVE * scale
    return reference


def bias(exact, rows, w):
    # (x - m) / m = (n x - sum) / sum; the mean's rounding moves it by |x| mean(|x|) / m^2.
    win = Windows(exact, rows, w)
    s = win.sum("x")
    return quotient(win.n * win.at("x") - s, s), RELATIVE * quotient(win.n * win.at("|x|") * win.sum("|x|"), s * s)


def double_sma(fast, slow):
    def reference(exact, rows, w):
        a, b = Windows(exact, rows, fast(w)), Windows(exact, rows, slow(w))
        value = quotient(b.n * a.sum("x") - a.n * b.sum("x"), (a.n * b.n) << a.bits("x"))
        return value, RELATIVE * (mean_of(a, "x")[1] + mean_of(b, "x")[1])
    return reference


def z_score(exact, rows, w):
    # (x - mean) / sample deviation = (n x - sum) sqrt((n - 1) / (n spread)); the mean's rounding
    # moves it by mean(|x|) / deviation, the deviation's by |z|.
    win = Windows(exact, rows, w)
    d = win.n * win.at("x") - win.sum("x")
    z = signed_root(d, d * d * (win.n - 1), win.n * win.spread("x"))
    _, magnitude = mean_of(win, "x")
    return z, RELATIVE * (magnitude / deviation_of(win, "x", 1) + np.abs(z))


def sum_if(exact, rows, w):
    win = Windows(exact, rows, w)
    return quotient(win.sum("x", "c"), 1 << win.bits("x")), RELATIVE * quotient(win.sum("|x|", "c"), 1 << win.bits("x"))


def band(sign):
    # mean + sign sample deviation.
    def reference(exact, rows, w):
        win = Windows(exact, rows, w)
        m, magnitude = mean_of(win, "x")
        s = deviation_of(win, "x", 1)
        return m + sign * s, RELATIVE * (magnitude + s)
    return reference


def beta(r0, r1):
    # TA-Lib's BETA: the least-squares slope of r1 on r0 (one-row returns) over w returns, 0 where
    # w sum(r0^2) - sum(r0)^2 is within 1e-14 of 0; its scale sqrt(var(r1) / var(r0)).
    def reference(exact, rows, w):
        win = Windows(exact, rows, w)
        d = win.spread(r0)
        value = quotient(win.spread(r0, r1) << win.bits(r0), d << win.bits(r1))
        zero = np.abs(quotient(d, 1 << 2 * win.bits(r0))) < 1e-14
        scale = root_of_quotient(win.spread(r1) << 2 * win.bits(r0), d << 2 * win.bits(r1))
        return np.where(zero, 0.0, value), RELATIVE * scale
    return reference


REFERENCES = {
    "Mean($x, {w})": mean,
    "Sum($x, {w})": total,
    "Std($x, {w})": deviation(1),
    "Var($x, {w})": variance(1),
    "Skew($x, {w})": skew,
    "Kurt($x, {w})": kurt,
    "Cov($x, $y, {w})": covariance("x", "y"),
    "Cov($y, $x, {w})": covariance("y", "x"),
    "Corr($x, $y, {w})": correlation("x", "y"),
    "Corr($y, $x, {w})": correlation("y", "x"),
    "Slope($x, {w})": slope,
    "Rsquare($x, {w})": rsquare,
    "Resi($x, {w})": residual,
    "Rolling($x, {w}, 'mean')": mean,
    "Rolling($x, {w}, 'std')": deviation(1),
    "Rolling($x, {w}, 'kurt')": kurt,
    "TSVwap($x, $v, {w})": vwap("x", "v"),
    "TSVwap($y, $x, {w})": vwap("y", "x"),
    "TSBias($x, {w})": bias,
    "TSDoubleSma($x, {w}, {w2})": double_sma(lambda w: w, lambda w: 2 * w),
    "TSDoubleSma($x, {w2}, {w})": double_sma(lambda w: 2 * w, lambda w: w),
    "TSSum($x, {w})": total,
    "TSMean($x, {w})": mean,
    "TSStd($x, {w})": deviation(1),
    "TSVar($x, {w})": variance(1),
    "TSVar($x, {w}, 0)": variance(0),
    "TSZScore($x, {w})": z_score,
    "TSSma($x, {w})": mean,
    "TSSumIf($x, {w}, $c > 0)": sum_if,
    "TSCorr($x, $y, {w})": correlation("x", "y"),
    "TSCorr($y, $x, {w})": correlation("y", "x"),
    "TSCovariance($x, $y, {w})": covariance("x", "y"),
    "TSBbMiddle($x, {w})": mean,
    "TSBbUpper($x, {w})": band(1),
    "TSBbLower($x, {w})": band(-1),
    "TSStdDev($x, {w})": ta_deviation,
    "TSTaVar($x, {w})": variance(0),
    "TSBeta($x, $y, {w})": beta("rx", "ry"),
    "TSBeta($y, $x, {w})": beta("ry", "rx"),
    "TSCorrel($x, $y, {w})": ta_correlation("x", "y"),
    "TSCorrel($y, $x, {w})": ta_correlation("y", "x"),
}

# The operators whose statistic stays within the doubles where x's squares underflow: first powers.
FIRST_POWERS = ["Mean($x, {w})", "Sum($x, {w})", "Slope($x, {w})", "Resi($x, {w})", "Rolling($x, {w}, 'mean')",
                "TSVwap($x, $v, {w})", "TSVwap($y, $x, {w})", "TSBias($x, {w})", "TSDoubleSma($x, {w}, {w2})",
                "TSDoubleSma($x, {w2}, {w})", "TSSum($x, {w})", "TSMean($x, {w})", "TSSma($x, {w})",
                "TSSumIf($x, {w}, $c > 0)", "TSBbMiddle($x, {w})"]


def one_row_returns(values):
    """TA-Lib's BETA returns: (v - previous) / previous, 0 where |previous| < 1e-14."""
    previous = np.concatenate([[np.nan], values[:-1]])
    with np.errstate(all="ignore"):
        r = (values - previous) / previous
    return np.where(np.abs(previous) < 1e-14, 0.0, r)


# --- The cases ----------------------------------------------------------------------------------
# The series keep their level within about 30 spreads of a window (values near 1, prices near 1.2
# or 100, each with a 3% spread; changes and returns near 0): there the running
# sums of the series without the values stay within 3e-10 of every statistic's scale (the
# in-house TSTaVar on prices near 100, window 5; most within 1e-11), so a row beyond 1e-9 is the
# trace of the values that left, not the level's ordinary cancellation.

ROWS = 700
AT = 100


def walk(level, step):
    return lambda rng, rows: level + np.cumsum(step * rng.standard_normal(rows))


def near(level, spread):
    return lambda rng, rows: level * (1 + spread * rng.standard_normal(rows))


def normal(spread):
    return lambda rng, rows: spread * rng.standard_normal(rows)


def price(level=1.2, step=0.02):
    return lambda rng, rows: level * np.exp(np.cumsum(step * rng.standard_normal(rows)))


def correlated(noise):
    """Half of x plus noise."""
    return lambda rng, x: 0.5 * x + noise * rng.standard_normal(len(x))


def independent(make):
    return lambda rng, x: make(rng, len(x))


def changes_correlated(noise):
    """Half of x's one-row changes plus noise: a partner for the changes of x."""
    return lambda rng, x: 0.5 * np.diff(x, prepend=x[0]) + noise * rng.standard_normal(len(x))


def put(rows, values):
    def holding(x):
        out = x.copy()
        out[rows] = values
        return out
    return holding


def scaled(row, factor):
    def holding(x):
        out = x.copy()
        out[row] *= factor
        return out
    return holding


@dataclass(frozen=True)
class Case:
    """B's series x (without the extreme values) and its partner y; what A's x is; what the
    templates' $x and $y stand for; the windows and the operators the case applies to."""
    seed: int
    x: object
    y: object
    holding: object
    rows: int = ROWS
    x_stands_for: str = "$x"
    y_stands_for: str = "$y"
    windows: tuple = (5, 20, 250)
    operators: tuple = tuple(REFERENCES)

    def columns(self):
        rng = np.random.default_rng(self.seed)
        x = self.x(rng, self.rows)
        y = self.y(rng, x)
        v = np.round(1e6 * np.exp(0.3 * rng.standard_normal(self.rows)))
        c = (rng.random(self.rows) < 0.6).astype(float)
        holding = self.holding(x)
        # The condition holds where A's values differ, and on the next row (a change, a return).
        changed = np.flatnonzero(holding != x)
        c[np.minimum(np.concatenate([changed, changed + 1]), self.rows - 1)] = 1.0
        return {"x": holding, "y": y, "v": v, "c": c}, {"x": x, "y": y, "v": v, "c": c}

    def formula(self, template, window):
        stands_for = {"$x": self.x_stands_for, "$y": self.y_stands_for}
        return re.sub(r"\$[xy]\b", lambda m: stands_for[m.group(0)], template.format(w=window, w2=2 * window))


SENTINELS = list(range(AT, AT + 100, 4))
OUTLIERS = [19, 24, 33, 37, 75]
# The TA-Lib set takes a NaN for the rest of the series: the first row's change is 0.
CHANGES = "CSFillNa(Delta($x, 1), 0)"
NEAR_ONE = dict(x=near(1, 0.03), y=correlated(0.015))
PRICES = dict(x=near(1.2, 0.03), y=correlated(0.02))
PRICE_WALKS = dict(x=price(), y=independent(price()))
# Where x centres on 0 (changes, returns, normal values), its one-row returns are ratios over values
# near 0, extreme values of their own: TSBeta, which regresses returns, sits those out.
CENTRED = tuple(t for t in REFERENCES if not t.startswith("TSBeta("))
SMALL = dict(x=normal(1e-3), y=correlated(5e-4), rows=140, windows=(5, 20), operators=CENTRED)
RETURNS = dict(x_stands_for="CSFillNa($x / Ref($x, 1) - 1, 0)", y_stands_for="CSFillNa($y / Ref($y, 1) - 1, 0)",
               operators=CENTRED)

CASES = {
    # finite extremes of both signs
    "changes of a walk at 1e4 holding 1e30": Case(
        1, walk(1e4, 10), changes_correlated(5), put([AT], [1e30]), x_stands_for=CHANGES, operators=CENTRED),
    "1e100 then -1e100 among values near 1": Case(2, **NEAR_ONE, holding=put([AT, AT + 1], [1e100, -1e100])),
    "changes of values near 1 holding the largest double": Case(
        3, **NEAR_ONE, holding=put([AT], [LARGEST]), x_stands_for=CHANGES, operators=CENTRED),
    # chains of decreasing sizes, a repeated sentinel, a price in the wrong unit and its returns
    "1e22, 1e15, 1e8 among values near 1": Case(4, **NEAR_ONE, holding=put([AT, AT + 1, AT + 2], [1e22, 1e15, 1e8])),
    "1e15 then 1e8 among values near 1": Case(5, **NEAR_ONE, holding=put([AT, AT + 1], [1e15, 1e8])),
    # each below the loss ratio of every window (2^18 at 250 rows) times the next
    "1e20, 1e15, 1e10, 1e5 among values near 1": Case(
        15, **NEAR_ONE, holding=put([AT, AT + 1, AT + 2, AT + 3], [1e20, 1e15, 1e10, 1e5])),
    "99,999,999 every 4 rows among prices near 100": Case(
        6, near(100, 0.03), correlated(2.0), put(SENTINELS, 99999999.0)),
    "price near 1.2 recorded x1000": Case(7, **PRICES, holding=scaled(AT, 1000)),
    "returns of a price recorded x100": Case(
        8, **PRICE_WALKS, **RETURNS, holding=scaled(AT, 100)),
    "returns of a price recorded x1000": Case(
        9, **PRICE_WALKS, **RETURNS, holding=scaled(AT, 1000)),
    # below the size at which a running sum was added up afresh
    "999,999,999 among values near 1": Case(10, **NEAR_ONE, holding=put([AT], [999999999.0])),
    "price near 1.2 recorded x100": Case(11, **PRICES, holding=scaled(AT, 100)),
    # outliers of both signs around windows of small values
    "five outliers among 1e-3 N(0, 1)": Case(
        12, **SMALL, holding=put(OUTLIERS, [-1366518.5, 683412.8, 10385.3, -6839.9, 4880.0])),
    "1e4 and -7e3 among 1e-3 N(0, 1)": Case(13, **SMALL, holding=put([33, 37], [1e4, -7e3])),
    # runs of values each within a few times the next, then a drop far below them: each left
    # beside a window that held it easily, and their roundings stay once the small values remain
    "values halving from 2^20 to 1 among 1e-3 N(0, 1)": Case(
        16, **SMALL, holding=put(list(range(30, 51)), [2.0 ** (20 - k) for k in range(21)])),
    "values halving from 2^10 to 1 among 1e-3 N(0, 1)": Case(
        17, **SMALL, holding=put(list(range(30, 41)), [2.0 ** (10 - k) for k in range(11)])),
    # a value whose square underflows, among values near 1e-300: the statistics of first powers
    "1e-200 among values near 1e-300": Case(
        14, near(1e-300, 0.03), independent(near(1, 0.03)), put([AT], [1e-200]), operators=tuple(FIRST_POWERS)),
}

SPANS = dict(RUNNING_STATE_OPERATORS)
assert set(SPANS) == set(REFERENCES), "every operator with a running state has its exact reference"

TABLE = [(name, template, window) for name, case in CASES.items() for template in case.operators
         for window in case.windows]


class Outcome:
    """A case computed: A and B together and B alone, the inputs of A's windows as exact
    integers, and the rows where A's x differs from B's."""

    def __init__(self, lib, case):
        self.case = case
        holding, without = case.columns()
        formulas = [case.formula(t, w) for t in case.operators for w in case.windows]
        inputs = [case.x_stands_for, case.y_stands_for, "$v", "$c"]
        frame = two_instruments(holding, without)
        self.values = results(lib, frame, formulas + inputs)
        self.alone = results(lib, frame[frame["symbol"] == "B"], formulas)
        n = case.rows
        x, y, v, c = (self.values[f][:n] for f in inputs)
        self.exact = Exact({"x": x, "y": y, "v": v, "c": c, "rx": one_row_returns(x), "ry": one_row_returns(y),
                            "row": np.arange(n, dtype=float)})
        without_x = self.values[case.x_stands_for][n:]
        self.extremes = np.flatnonzero((x != without_x) & ~(np.isnan(x) & np.isnan(without_x)))

    def checked_rows(self, span):
        """The rows after the first extreme value whose window and lookback hold none: every row
        for the first 40 of them, then every 7th."""
        rows = np.arange(self.extremes[0] + 1, self.case.rows)
        held = np.zeros(rows.size, dtype=bool)
        for e in self.extremes:
            held |= (rows >= e) & (rows <= e + span)
        clean = rows[~held]
        return np.concatenate([clean[:40], clean[40::7]])


@pytest.fixture(scope="module")
def outcome(lib):
    done = {}

    def of(name):
        if name not in done:
            done[name] = Outcome(lib, CASES[name])
        return done[name]
    return of


def assert_exact(got, want, tolerance, rows, label):
    tolerance = np.broadcast_to(tolerance, want.shape)
    wrong = ~(np.abs(got - want) <= tolerance) & ~(np.isnan(got) & np.isnan(want))
    if wrong.any():
        k = np.flatnonzero(wrong)
        worst = np.nanmax(np.abs(got[k] - want[k]) / tolerance[k], initial=np.inf if np.isnan(got[k]).any() else 0)
        detail = ", ".join(f"row {rows[j]}: {got[j]!r} for {want[j]!r}" for j in k[:3])
        pytest.fail(f"{label}: {k.size} of {rows.size} rows beyond the tolerance (worst {worst:.3g} times it); "
                    f"{detail}", pytrace=False)


TABLE_CASES = [pytest.param(n, t, w, id=f"{n} | {t.format(w=w, w2=2 * w)}") for n, t, w in TABLE]


@pytest.mark.parametrize("name, template, window", TABLE_CASES)
def test_rows_after_the_extreme_values_left_are_the_exact_statistic(outcome, name, template, window):
    o = outcome(name)
    formula = o.case.formula(template, window)
    n = o.case.rows
    rows = o.checked_rows(SPANS[template](window))
    assert rows.size > 0
    want, tolerance = REFERENCES[template](o.exact, rows, window)
    values = o.values[formula]
    # B never holds the values: its results are its own, and its rows the exact statistic.
    np.testing.assert_array_equal(values[n:].view(np.uint64), o.alone[formula].view(np.uint64),
                                  err_msg=f"{formula}: B's results differ from B alone")
    assert_exact(values[n:][rows], want, tolerance, rows, f"{formula} on B, without the values")
    assert_exact(values[:n][rows], want, tolerance, rows, f"{formula} on A, after the values left")
