"""The defined arithmetic of the default extension operators, step by step in Python floats
(IEEE doubles, one rounding per operation, no fused operations): windows summed afresh oldest
value first, and running sums that keep infinities and NaN in separate counts. The library
must match these bit for bit, however it schedules the windows."""
import math

from rolling_reference import NAN, div, sqrt, valid

INF = math.inf


def full_windows(values, window, other=None):
    """Yields (i, start) for every row whose window is full and free of NaN (in values and other)."""
    other = values if other is None else other
    for i in range(window - 1, len(values)):
        start = i - window + 1
        if all(valid(values[k]) and valid(other[k]) for k in range(start, i + 1)):
            yield i, start


def window_sum(values, start, count):
    s = 0.0
    for k in range(start, start + count):
        s += values[k]
    return s


def pair_correlation(a, b):
    count = len(a)
    mean_a = window_sum(a, 0, count) / count
    mean_b = window_sum(b, 0, count) / count
    saa = sbb = sab = 0.0
    for va, vb in zip(a, b):
        da = va - mean_a
        db = vb - mean_b
        saa += da * da
        sbb += db * db
        sab += da * db
    return sab / math.sqrt(saa * sbb) if saa > 0 and sbb > 0 else NAN


def iv(x, w):
    out = [NAN] * len(x)
    for i, start in full_windows(x, w):
        mean = window_sum(x, start, w) / w
        squares = 0.0
        for k in range(start, i + 1):
            d = x[k] - mean
            squares += d * d
        sd = sqrt(div(squares, w - 1))
        out[i] = NAN if sd == 0 else div(mean, sd)
    return out


def autocorr(x, w):
    out = [NAN] * len(x)
    if w < 3:
        return out
    for i, start in full_windows(x, w):
        out[i] = pair_correlation(x[start + 1:i + 1], x[start:i])
    return out


def xy_rsquare(x, y, w):
    out = [NAN] * len(x)
    for i, start in full_windows(x, w, y):
        r = pair_correlation(x[start:i + 1], y[start:i + 1])
        out[i] = r * r
    return out


def quadratic_leading_coeff(values, start, count):
    s1 = s2 = s3 = s4 = sy = sty = st2y = 0.0
    for k in range(count):
        t = float(k)
        y = values[start + k]
        s1 += t
        s2 += t * t
        s3 += (t * t) * t
        s4 += (t * t) * (t * t)
        sy += y
        sty += t * y
        st2y += y * (t * t)
    n = float(count)
    det = (s3 * s1 - s2 * s2) * s2 + ((n * s2 - s1 * s1) * s4 - (n * s3 - s1 * s2) * s3)
    if not abs(det) > 1e-18:
        return NAN
    num = (sty * s1 - s2 * sy) * s2 + ((n * s2 - s1 * s1) * st2y - (n * sty - s1 * sy) * s3)
    return num / det


def deriv2(x, w):
    out = [NAN] * len(x)
    if w <= 2:
        return out
    for i, start in full_windows(x, w):
        out[i] = quadratic_leading_coeff(x, start, w)
    return out


def snr(x, w):
    moves = [NAN] + [abs(x[k] - x[k - 1]) for k in range(1, len(x))]
    out = [NAN] * len(x)
    for i, start in full_windows(moves, w):
        path = window_sum(moves, start, w)
        out[i] = NAN if path == 0 else div(x[i] - x[i - w], path)
    return out


def mar(x, w):
    n = len(x)
    average = [NAN] * n
    for i, start in full_windows(x, w):
        average[i] = window_sum(x, start, w) / w
    signed = [NAN] * n
    side = -1.0
    for i in range(n):
        if i > 0:
            signed[i] = div(x[i] - x[i - 1], x[i - 1]) * side
        side = 1.0 if x[i] > average[i] else -1.0
    out = [NAN] * n
    for i, start in full_windows(signed, w):
        out[i] = window_sum(signed, start, w)
    return out


class RawState:
    """A running sum of the finite values with counts of NaN and of each infinity."""

    def __init__(self):
        self.sum, self.nan, self.pos, self.neg = 0.0, 0, 0, 0

    def move(self, v, sign):
        if not valid(v):
            self.nan += sign
        elif v == INF:
            self.pos += sign
        elif v == -INF:
            self.neg += sign
        elif sign > 0:
            self.sum += v
        else:
            self.sum -= v

    def mean(self, window):
        if self.nan > 0 or (self.pos > 0 and self.neg > 0):
            return NAN
        if self.pos > 0:
            return INF
        if self.neg > 0:
            return -INF
        return self.sum / window


def slide(x, w, state, i):
    state.move(x[i], 1)
    if i >= w:
        state.move(x[i - w], -1)


def bias(x, w):
    state, out = RawState(), []
    for i in range(len(x)):
        slide(x, w, state, i)
        mean = state.mean(w) if i >= w - 1 else NAN
        out.append(NAN if not valid(mean) or mean == 0 else div(x[i] - mean, mean))
    return out


def double_sma(x, fast, slow):
    a, b, out = RawState(), RawState(), []
    for i in range(len(x)):
        slide(x, fast, a, i)
        slide(x, slow, b, i)
        out.append(NAN if i < fast - 1 or i < slow - 1 else a.mean(fast) - b.mean(slow))
    return out


def vwap(price, volume, w):
    pv, vol, invalid, out = RawState(), RawState(), 0, []

    def move(row, sign):
        nonlocal invalid
        p, v = price[row], volume[row]
        product = p * v if valid(p) and valid(v) else NAN
        if not valid(product):
            invalid += sign
        else:
            pv.move(product, sign)
            vol.move(v, sign)

    for i in range(len(price)):
        move(i, 1)
        if i >= w:
            move(i - w, -1)
        if i < w - 1 or invalid > 0:
            out.append(NAN)
            continue
        denominator = vol.mean(1)
        out.append(NAN if denominator == 0 else div(pv.mean(1), denominator))
    return out


def smoothed(values, decay):
    s = w = 0.0
    out = []
    for v in values:
        s = s * decay
        w = w * decay
        if valid(v):
            s = s + v
            w = w + 1.0
        out.append(NAN if w == 0 else s / w)
    return out


def kdj_j(x, slow, com):
    rsv = [NAN] * len(x)
    for i, start in full_windows(x, slow):
        low, high = min(x[start:i + 1]), max(x[start:i + 1])
        rng = high - low
        rsv[i] = NAN if rng == 0 else div(x[i] - low, rng)
    decay = 1.0 - 1.0 / (1.0 + com)
    k = smoothed(rsv, decay)
    d = smoothed(k, decay)
    return [3.0 * a - 2.0 * b for a, b in zip(k, d)]


def rank_pairs(x, y, w, combine):
    """combine(rx, ry) of the average-tie ranks of x[i] and y[i] within their windows."""
    out = [NAN] * len(x)
    for i, start in full_windows(x, w, y):
        window_x, window_y = x[start:i + 1], y[start:i + 1]
        rx = (sum(1 for v in window_x if v == x[i]) + 1) * 0.5 + sum(1 for v in window_x if v < x[i])
        ry = (sum(1 for v in window_y if v == y[i]) + 1) * 0.5 + sum(1 for v in window_y if v < y[i])
        out[i] = combine(rx, ry)
    return out


def quantile_of_sorted(values, q):
    if len(values) == 1:
        return values[0]
    pos = (len(values) - 1) * q
    lo, hi = math.floor(pos), math.ceil(pos)
    if lo == hi:
        return values[lo]
    return values[lo] + (pos - lo) * (values[hi] - values[lo])


def quantile_diff(x, w, q):
    current = [NAN] * len(x)
    for i, start in full_windows(x, w):
        current[i] = quantile_of_sorted(sorted(x[start:i + 1]), q)
    return [NAN] + [current[i] - current[i - 1] for i in range(1, len(x))]


def first_extreme(values, better):
    """The oldest value that no later value beats (the form of the oldest among equals)."""
    best = values[0]
    for v in values[1:]:
        if better(v, best):
            best = v
    return best


def rolling_gap(x, w):
    out = [NAN] * len(x)
    for i, start in full_windows(x, w):
        window = x[start:i + 1]
        out[i] = first_extreme(window, lambda a, b: a > b) - first_extreme(window, lambda a, b: a < b)
    return out


def rolling_argmax(x, w):
    out = [NAN] * len(x)
    for i, start in full_windows(x, w):
        window = x[start:i + 1]
        out[i] = float(window.index(first_extreme(window, lambda a, b: a > b)))
    return out


def mode(x, w):
    out = [NAN] * len(x)
    for i, start in full_windows(x, w):
        window = x[start:i + 1]
        best, best_count = NAN, 0
        for v in window:
            count = sum(1 for u in window if u == v)
            if count > best_count:
                best, best_count = v, count
        out[i] = best
    return out


def ultimate_smooth(x, period):
    a = math.exp(-4.442212012175967 / period)
    c2 = (a + a) * math.cos(254.51999999999998 / period)
    c3 = (-a) * a
    c1 = ((c2 + 1) - c3) * 0.25
    out = list(x)
    for i in range(4, len(x)):
        u = ((1 - c1) * x[i] + ((c1 + c1) - c2) * x[i - 1]) - x[i - 2] * (c1 + c3)
        out[i] = (c2 * out[i - 1] + u) + c3 * out[i - 2]
    return out
