"""The defined arithmetic of the default extension operators, step by step in Python floats
(IEEE doubles, one rounding per operation, no fused operations): windows summed afresh oldest
value first, and running sums that keep infinities and NaN in separate counts. The library
must match these bit for bit, however it schedules the windows."""
import math

from rolling_reference import NAN, div, loss_ratio, sqrt, valid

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


# 2^-32: the scale of the running means' sums of |v|.
MAGNITUDE_SCALE = 2.0 ** -32


class RawState:
    """A running sum of the finite values with counts of NaN and of each infinity, watched by the
    precision rule: beside the sum, its sum of |v| (scaled by 2^-32) and the residue, the largest
    scaled |v| that left since the state was built afresh. A removal measured by the residue
    beyond the loss ratio times the remaining magnitude is lost: the state is then that of the
    window's rows afresh, unless none of them is finite (and the sum did not overflow): the loss
    then waits for the next finite value to enter, which keeps the sum within the ratio and
    starts it afresh beyond. Integers whose window sums are exact skip the rule in the library;
    their sums are the same either way."""

    def __init__(self, window):
        self.ratio = loss_ratio(window)
        self.sum, self.magnitude, self.residue, self.deferred, self.direct = 0.0, 0.0, 0.0, 0.0, INF
        self.nan, self.pos, self.neg = 0, 0, 0

    def count(self, v, sign):
        if not valid(v):
            self.nan += sign
        elif v > 0:
            self.pos += sign
        else:
            self.neg += sign

    def add(self, v):
        m = abs(v)
        if m < self.direct:
            self.sum, self.magnitude = self.sum + v, self.magnitude + m * MAGNITUDE_SCALE
        elif not m < INF:
            self.count(v, 1)
        else:
            scaled = m * MAGNITUDE_SCALE
            if not self.deferred <= scaled:
                self.sum, self.magnitude, self.residue = 0.0, 0.0, 0.0
            self.sum, self.magnitude = self.sum + v, self.magnitude + scaled
            self.deferred, self.direct = 0.0, INF

    def remove(self, v):
        """True when the removal lost the sum's precision."""
        m = abs(v)
        if not m < INF:
            self.count(v, -1)
            return False
        self.sum, leaving = self.sum - v, m * MAGNITUDE_SCALE
        self.magnitude = self.magnitude - leaving
        self.residue = leaving if leaving > self.residue else self.residue
        return not self.residue <= self.ratio * self.magnitude

    def repaired(self, rebuilt, values):
        """The state after a lost removal: rebuilt, the state of the window's values values
        afresh, unless none of them is finite and the sum is."""
        if rebuilt.nan + rebuilt.pos + rebuilt.neg < values or not abs(self.sum) < INF:
            return rebuilt
        self.deferred, self.direct = self.residue / self.ratio, 0.0
        return self

    def mean(self, window):
        if self.nan > 0 or (self.pos > 0 and self.neg > 0):
            return NAN
        if self.pos > 0:
            return INF
        if self.neg > 0:
            return -INF
        return self.sum / window


def state_of(values, window):
    state = RawState(window)
    for v in values:
        state.add(v)
    return state


def slide(x, w, state, i):
    """Row i enters the state of w rows; the row w back leaves it."""
    state.add(x[i])
    if i >= w and state.remove(x[i - w]):
        return state.repaired(state_of(x[i - w + 1:i + 1], w), w)
    return state


def bias(x, w):
    state, out = RawState(w), []
    for i in range(len(x)):
        state = slide(x, w, state, i)
        mean = state.mean(w) if i >= w - 1 else NAN
        out.append(NAN if not valid(mean) or mean == 0 else div(x[i] - mean, mean))
    return out


def double_sma(x, fast, slow):
    a, b, out = RawState(fast), RawState(slow), []
    for i in range(len(x)):
        a = slide(x, fast, a, i)
        b = slide(x, slow, b, i)
        out.append(NAN if i < fast - 1 or i < slow - 1 else a.mean(fast) - b.mean(slow))
    return out


def vwap(price, volume, w):
    pv, vol, invalid, out = RawState(w), RawState(w), 0, []

    def read(row):
        """(product, volume) of a valid row, None for one with a NaN price, volume or product."""
        p, v = price[row], volume[row]
        product = p * v if valid(p) and valid(v) else NAN
        return (product, v) if valid(product) else None

    def rebuilt():
        products, volumes, valid_rows = RawState(w), RawState(w), 0
        for row in range(i - w + 1, i + 1):
            pair = read(row)
            if pair is not None:
                products.add(pair[0])
                volumes.add(pair[1])
                valid_rows += 1
        return products, volumes, valid_rows

    for i in range(len(price)):
        pair = read(i)
        if pair is None:
            invalid += 1
        else:
            pv.add(pair[0])
            vol.add(pair[1])
        if i >= w:
            pair = read(i - w)
            if pair is None:
                invalid -= 1
            else:
                product_lost, volume_lost = pv.remove(pair[0]), vol.remove(pair[1])
                if product_lost or volume_lost:
                    products, volumes, valid_rows = rebuilt()
                    if product_lost:
                        pv = pv.repaired(products, valid_rows)
                    if volume_lost:
                        vol = vol.repaired(volumes, valid_rows)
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
