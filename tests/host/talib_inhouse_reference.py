"""The documented arithmetic of the fifteen indicators computed in-house (AD, ADOSC, BETA,
CORREL, VAR, STDDEV, SAR, MIDPOINT, MIDPRICE, PLUS/MINUS_DM, PLUS/MINUS_DI, DX, ADX), step
by step on IEEE doubles (numpy float64 scalars: one rounding per operation, IEEE results for
zero divisors and overflow) with each fused multiply-add rounded once, from the exact
rational value. The in-house functions must match these bit for bit, signed zeros included."""
import math
from fractions import Fraction

import numpy as np

from rolling_reference import bounded, root_of_product

NAN = np.float64("nan")
ZERO = np.float64(0.0)


def fma(a, b, c):
    """a * b + c rounded once to the nearest double (ties to even), as a hardware fma."""
    a, b, c = np.float64(a), np.float64(b), np.float64(c)
    if not (math.isfinite(a) and math.isfinite(b)):
        return a * b + c  # the product is exact here (an infinity or NaN)
    if not math.isfinite(c):
        return c
    exact = Fraction(a) * Fraction(b) + Fraction(c)
    if exact == 0:
        product_negative = math.copysign(1.0, a) * math.copysign(1.0, b) < 0
        both_negative_zeros = (a == 0 or b == 0) and product_negative and c == 0 and math.copysign(1.0, c) < 0
        return np.float64(-0.0) if both_negative_zeros else ZERO
    try:
        return np.float64(float(exact))
    except OverflowError:
        return np.float64(math.inf if exact > 0 else -math.inf)


def is_zero(v):
    return -1e-14 < v < 1e-14


def one_period_dm(high, low, i):
    up = high[i] - high[i - 1]
    down = low[i - 1] - low[i]
    plus = up if up > down and up > 0 else ZERO
    minus = down if up < down and down > 0 else ZERO
    return plus, minus


def max_or_nan(a, b):
    return NAN if math.isnan(a) or math.isnan(b) else max(a, b)


def true_range(high, low, close, i):
    return max_or_nan(high[i] - low[i], max_or_nan(abs(high[i] - close[i - 1]), abs(low[i] - close[i - 1])))


# Running sums of VAR, CORREL and BETA that lost their precision to a leaving term are
# rebuilt from the window's rows (see SumRebuilds).
def loss_ratio(window):
    """2^23 / sqrt(2 window) as a power of two at or below it, at least 2^16."""
    if window < 2:
        return np.float64(2.0 ** 22)
    e = ((2 * window - 1).bit_length() + 1) // 2
    return np.float64(2.0 ** 16 if e >= 7 else 2.0 ** 23 / 2 ** e)


INF = np.float64(math.inf)


OVERFLOWING_SQUARE = np.float64(2.0 ** 992)


def known(sum_of_squares):
    """An overflowed sum of squares no longer tells what remains in it: NaN."""
    return sum_of_squares + (sum_of_squares - sum_of_squares)


class SideRule:
    """One side's sums after each row's step, given their spread: the removal is measured by the
    largest square that left since the sums were last built afresh (a NaN one measures as
    nothing); lost beyond the loss ratio times the spread (0 if negative) plus the squares."""

    def __init__(self, window):
        self.largest = ZERO
        self.ratio = loss_ratio(window)

    def lost(self, left_square, squares, spread):
        self.largest = left_square if left_square > self.largest else self.largest
        return not self.largest <= self.ratio * (ZERO if spread < 0 else spread) + known(squares)

    def rebuilt(self):
        self.largest = ZERO


class SumRebuilds:
    """Whether sums that lost their precision are rebuilt: never once a NaN or an infinity
    reached the input (the sums keep it for good; the input is searched only when the sums are
    not finite), and, after a rebuild that left them infinite, not while the window still holds
    its newest row whose square exceeds 2^992."""

    def __init__(self, *inputs):
        self.inputs, self.scanned, self.poisoned, self.held_below = inputs, 0, False, 0

    def due(self, start, newest, finite):
        if self.poisoned:
            return False
        while not finite and self.scanned <= newest:
            if not all(math.isfinite(column[self.scanned]) for column in self.inputs):
                self.poisoned = True
                return False
            self.scanned += 1
        return start >= self.held_below

    def rebuilt(self, finite, past_huge):
        self.held_below = 0 if finite else past_huge


def huge(*terms):
    return any(t * t > OVERFLOWING_SQUARE for t in terms)


def deviations(total, squares, period):
    """The squared deviations of period values from their mean, as CORREL forms its variances."""
    return squares - (total * total) / np.float64(period)


def correl_value(sx, sy, sxx, syy, sxy, period):
    p = np.float64(period)
    variance_x, variance_y = deviations(sx, sxx, period), deviations(sy, syy, period)
    v = variance_x * variance_y
    if v < 1e-14:
        return ZERO
    return np.float64(bounded((sxy - (sx * sy) / p) / np.float64(root_of_product(variance_x, variance_y))))


def ad_step(high, low, close, volume, i, ad):
    r = high[i] - low[i]
    if r > 0:
        return fma(((close[i] - low[i]) - (high[i] - close[i])) / r, volume[i], ad)
    return ad


def ad(high, low, close, volume):
    out, value = [], ZERO
    for i in range(len(close)):
        value = ad_step(high, low, close, volume, i, value)
        out.append(value)
    return out


def adosc(high, low, close, volume, fast, slow):
    n = len(close)
    out = [NAN] * n
    if n == 0 or fast <= 0 or slow <= 0 or max(fast, slow) - 1 >= n:
        return out
    first = max(fast, slow) - 1
    kf, ks = np.float64(2) / (fast + 1), np.float64(2) / (slow + 1)
    value = ad_step(high, low, close, volume, 0, ZERO)
    fast_ema = slow_ema = value

    def step(i):
        nonlocal value, fast_ema, slow_ema
        value = ad_step(high, low, close, volume, i, value)
        fast_ema = fma(kf, value, (1 - kf) * fast_ema)
        slow_ema = fma(ks, value, (1 - ks) * slow_ema)

    for i in range(1, first):
        step(i)
    for i in range(max(first, 1), n):
        step(i)
        out[i] = fast_ema - slow_ema
    return out


def beta(x0, x1, period):
    n = len(x0)
    out = [NAN] * n
    if n == 0 or period <= 0 or period >= n:
        return out

    def ret(column, i):
        previous = column[i - 1]
        return ZERO if is_zero(previous) else (column[i] - previous) / previous

    sxx = sxy = sx = sy = syy = ZERO
    for i in range(1, period):
        rx, ry = ret(x0, i), ret(x1, i)
        sxx, sxy, sx, sy, syy = fma(rx, rx, sxx), fma(rx, ry, sxy), sx + rx, sy + ry, ry * ry + syy
    rebuilds, rule_x, rule_y = SumRebuilds(x0, x1), SideRule(period), SideRule(period)
    reciprocal = np.float64(1) / np.float64(period)
    left_x = left_y = ZERO
    for i in range(period, n):
        j = i - period + 1
        rx, ry = ret(x0, i), ret(x1, i)
        sxx_with, sxy_with = fma(rx, rx, sxx), fma(rx, ry, sxy)
        sx, sy_with, syy_with = sx + rx, sy + ry, ry * ry + syy
        lost_x = rule_x.lost(left_x, sxx_with, sxx_with - sx * (sx * reciprocal))
        lost_y = rule_y.lost(left_y, syy_with, syy_with - sy_with * (sy_with * reciprocal))
        if (lost_x or lost_y) and rebuilds.due(j, i, math.isfinite(sx + sxx_with + sxy_with + sy_with + syy_with)):
            sxx_with = sxy_with = sx = sy_with = syy_with = ZERO
            past_huge = 0
            for k in range(j, i + 1):
                kx, ky = ret(x0, k), ret(x1, k)
                sxx_with, sxy_with = fma(kx, kx, sxx_with), fma(kx, ky, sxy_with)
                sx, sy_with, syy_with = sx + kx, sy_with + ky, ky * ky + syy_with
                past_huge = k + 1 if huge(kx, ky) else past_huge
            rebuilds.rebuilt(sxx_with < INF and syy_with < INF, past_huge)
            rule_x.rebuilt()
            rule_y.rebuilt()
        tx, ty = ret(x0, j), ret(x1, j)
        d = period * sxx_with - sx * sx
        out[i] = ZERO if is_zero(d) else (period * sxy_with - sx * sy_with) / d
        sxx, sxy, sx, sy = fma(-tx, tx, sxx_with), fma(-tx, ty, sxy_with), sx - tx, sy_with - ty
        left_x, left_y = tx * tx, ty * ty
        syy = syy_with - left_y
    return out


def correl(x, y, period):
    n = len(x)
    out = [NAN] * n
    if n == 0 or period <= 0 or period - 1 >= n:
        return out
    sxx = syy = sxy = sx = sy = ZERO
    for i in range(period):
        sxx, syy, sxy = fma(x[i], x[i], sxx), fma(y[i], y[i], syy), fma(x[i], y[i], sxy)
        sx, sy = sx + x[i], sy + y[i]
    out[period - 1] = correl_value(sx, sy, sxx, syy, sxy, period)
    rebuilds, rule_x, rule_y = SumRebuilds(x, y), SideRule(period), SideRule(period)
    for i in range(period, n):
        k = i - period
        sxx = fma(x[i], x[i], fma(-x[k], x[k], sxx))
        syy = fma(y[i], y[i], fma(-y[k], y[k], syy))
        sxy = fma(x[i], y[i], fma(-x[k], y[k], sxy))
        sx, sy = (sx - x[k]) + x[i], (sy - y[k]) + y[i]
        lost_x = rule_x.lost(x[k] * x[k], sxx, deviations(sx, sxx, period))
        lost_y = rule_y.lost(y[k] * y[k], syy, deviations(sy, syy, period))
        if (lost_x or lost_y) and rebuilds.due(k + 1, i, math.isfinite(sx + sy + sxx + syy + sxy)):
            sxx = syy = sxy = sx = sy = ZERO
            past_huge = 0
            for r in range(k + 1, i + 1):
                sxx, syy, sxy = fma(x[r], x[r], sxx), fma(y[r], y[r], syy), fma(x[r], y[r], sxy)
                sx, sy = sx + x[r], sy + y[r]
                past_huge = r + 1 if huge(x[r], y[r]) else past_huge
            rebuilds.rebuilt(sxx < INF and syy < INF, past_huge)
            rule_x.rebuilt()
            rule_y.rebuilt()
        out[i] = correl_value(sx, sy, sxx, syy, sxy, period)
    return out


def var(x, period):
    n = len(x)
    out = [NAN] * n
    if n == 0 or period <= 0 or period - 1 >= n:
        return out
    if period == 1:
        # A one-row window has no spread: 0 on every finite row.
        return [ZERO if math.isfinite(v) else NAN for v in x]
    s = q = ZERO
    for i in range(period - 1):
        s, q = s + x[i], q + x[i] * x[i]
    rebuilds, rule = SumRebuilds(x), SideRule(period)
    left = ZERO
    for i in range(period - 1, n):
        s, q = s + x[i], x[i] * x[i] + q
        j = i - period + 1
        if rule.lost(left, q, q - s * (s / period)) and rebuilds.due(j, i, math.isfinite(s + q)):
            s = q = ZERO
            past_huge = 0
            for k in range(j, i):
                s, q = s + x[k], q + x[k] * x[k]
                past_huge = k + 1 if huge(x[k]) else past_huge
            s, q = s + x[i], x[i] * x[i] + q
            past_huge = i + 1 if huge(x[i]) else past_huge
            rebuilds.rebuilt(q < INF, past_huge)
            rule.rebuilt()
        m1, m2 = s / period, q / period
        out[i] = fma(-m1, m1, m2)
        s, left = s - x[j], x[j] * x[j]
        q = q - left
    return out


def stddev(x, period, nb_dev):
    return [v if math.isnan(v) else (ZERO if v < 1e-14 else np.sqrt(v) * nb_dev) for v in var(x, period)]


def sar(high, low, acceleration, maximum):
    n = len(high)
    out = [NAN] * n
    if n < 2:
        return out
    if acceleration > maximum:
        acceleration = maximum
    is_long = one_period_dm(high, low, 1)[1] <= 0
    value, extreme = (low[0], high[1]) if is_long else (high[0], low[1])
    af, prev_high, prev_low = acceleration, high[1], low[1]

    def raised(v, a, b):
        v = a if v < a else v
        return b if v < b else v

    def lowered(v, a, b):
        v = a if v > a else v
        return b if v > b else v

    for i in range(1, n):
        new_high, new_low = high[i], low[i]
        if is_long and new_low <= value:
            is_long, af = False, acceleration
            value = raised(extreme, prev_high, new_high)
            out[i] = value
            value = raised(fma(af, new_low - value, value), prev_high, new_high)
            extreme = new_low
        elif is_long:
            out[i] = value
            if new_high > extreme:
                extreme, af = new_high, min(af + acceleration, maximum)
            value = lowered(fma(af, extreme - value, value), prev_low, new_low)
        elif new_high >= value:
            is_long, af = True, acceleration
            value = lowered(extreme, prev_low, new_low)
            out[i] = value
            value = lowered(fma(af, new_high - value, value), prev_low, new_low)
            extreme = new_high
        else:
            out[i] = value
            if new_low < extreme:
                extreme, af = new_low, min(af + acceleration, maximum)
            value = raised(fma(af, extreme - value, value), prev_high, new_high)
        prev_high, prev_low = new_high, new_low
    return out


def mid_range(high, low, period):
    """Two monotonic deques of row indexes, NaN rows pushed like any other."""
    n = len(high)
    out = [NAN] * n
    if n == 0 or period < 2 or period - 1 >= n:
        return out
    top, bottom = [], []
    for i in range(n):
        while top and high[top[-1]] <= high[i]:
            top.pop()
        top.append(i)
        while bottom and low[bottom[-1]] >= low[i]:
            bottom.pop()
        bottom.append(i)
        if i >= period - 1:
            while top[0] < i - period + 1:
                top.pop(0)
            while bottom[0] < i - period + 1:
                bottom.pop(0)
            out[i] = (high[top[0]] + low[bottom[0]]) * 0.5
    return out


def directional_movement(high, low, period, plus):
    n = len(high)
    out = [NAN] * n
    if n == 0 or period <= 0:
        return out
    side = 0 if plus else 1
    if period == 1:
        for k in range(1, n):
            out[k] = one_period_dm(high, low, k)[side]
        return out
    s = ZERO
    for k in range(1, min(period - 1, n - 1) + 1):
        s = s + one_period_dm(high, low, k)[side]
    if period - 1 < n:
        out[period - 1] = s
        for k in range(period, n):
            s = (s - s / period) + one_period_dm(high, low, k)[side]
            out[k] = s
    return out


def directional_indicator(high, low, close, period, plus):
    n = len(close)
    out = [NAN] * n
    if not 0 < period < n:
        return out
    tr = pdm = mdm = ZERO
    for k in range(1, period):
        plus_dm, minus_dm = one_period_dm(high, low, k)
        tr, pdm, mdm = tr + true_range(high, low, close, k), pdm + plus_dm, mdm + minus_dm
    for k in range(period, n):
        plus_dm, minus_dm = one_period_dm(high, low, k)
        tr = (tr - tr / period) + true_range(high, low, close, k)
        mdm = (mdm - mdm / period) + minus_dm
        pdm = (pdm - pdm / period) + plus_dm
        out[k] = ZERO if tr == 0 else ((pdm if plus else mdm) / tr) * 100
    return out


def _dx_value(p, m):
    return ZERO if p + m == 0 else (abs(p - m) * 100) / (p + m)


def dx(high, low, close, period):
    n = len(close)
    out = [NAN] * n
    if n == 0 or period <= 0:
        return out
    p = directional_indicator(high, low, close, period, True)
    m = directional_indicator(high, low, close, period, False)
    for k in range(period, n):
        if math.isfinite(p[k]) and math.isfinite(m[k]):
            out[k] = _dx_value(p[k], m[k])
    return out


def adx(high, low, close, period):
    n = len(close)
    out = [NAN] * n
    if n == 0 or period <= 0 or 2 * period - 1 >= n:
        return out
    p = directional_indicator(high, low, close, period, True)
    m = directional_indicator(high, low, close, period, False)
    if not all(math.isfinite(p[k]) and math.isfinite(m[k]) for k in range(period, 2 * period)):
        return out
    value = _dx_value(p[period], m[period])
    for k in range(period + 1, 2 * period):
        value = value + _dx_value(p[k], m[k])
    value = value / period
    out[2 * period - 1] = value
    for k in range(2 * period, n):
        if math.isfinite(p[k]) and math.isfinite(m[k]):
            value = (value * (period - 1) + _dx_value(p[k], m[k])) / period
            out[k] = value
    return out
