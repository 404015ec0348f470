"""The compatibility operators through the C interface against their documented arithmetic,
written out step by step in Python floats (IEEE doubles, one rounding per operation) and
compared bit for bit, signed zeros included. Where pandas rounds differently (the fused
product of the running variance and of the exponential mean) or has no counterpart (window
products, weighted sums, skip-NaN windows, varying Bollinger windows, the regression, the
sequence correlation in single precision), this is the oracle. The library's own shortcuts
(running states, moving sorted windows, monotonic queues, NaN counters) must give exactly
what these per-window definitions give. Series hold NaN, both infinities, both zeros, ties
and runs of one value; windows run from 1 to beyond the rows."""
import math
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

from native_host import Engine, arrow
from rolling_reference import bounded, div, left_normal_range, root_of_product

NAN = float("nan")
INF = math.inf
WINDOWS = [1, 2, 3, 7, 100, 2147483647]


def valid(v):
    return v == v


def norm(v):
    return v if math.isfinite(v) else NAN


def start_of(i, window):
    return max(0, i - window + 1)


def fma(a, b, c):
    """a * b + c with one rounding (exact rationals; CPython rounds int / int correctly). The
    product of finite factors is finite before the rounding: an infinite c stays as it is."""
    if math.isfinite(a) and math.isfinite(b) and math.isinf(c):
        return c
    if not (math.isfinite(a) and math.isfinite(b) and math.isfinite(c)):
        return a * b + c
    exact = Fraction(a) * Fraction(b) + Fraction(c)
    if exact == 0:
        return a * b + c
    try:
        return float(exact)
    except OverflowError:
        return INF if exact > 0 else -INF


# ---- running states: sum and mean (separate compensations, equal run), variance ----

def loss_ratio(window):
    """2^23 / sqrt(2 window) as a power of two at or below it, at least 2^16."""
    if window < 2:
        return 2.0 ** 22
    e = ((2 * window - 1).bit_length() + 1) // 2
    return 2.0 ** 16 if e >= 7 else 2.0 ** 23 / 2 ** e


def lost_on_removal(leaving, remaining_terms, ratio):
    """A removal leaves a running state without precision when the leaving term exceeds the
    window's loss ratio times the terms that remain in the window, summed in row order from +0:
    the state is then built afresh from the window's rows."""
    remaining = 0.0
    for term in remaining_terms:
        remaining += term
    return not (leaving <= ratio * remaining)


class SumState:
    def __init__(self, previous):
        self.count, self.sum, self.negatives, self.add, self.remove, self.run = 0, 0.0, 0, 0.0, 0.0, 0
        self.previous = previous

    def push(self, v):
        if not valid(v):
            return
        self.count += 1
        y = v - self.add
        t = self.sum + y
        self.add = (t - self.sum) - y
        self.sum = t
        self.run = self.run + 1 if v == self.previous else 1
        self.previous = v
        self.negatives += math.copysign(1.0, v) < 0

    def pop(self, v):
        if not valid(v):
            return
        self.count -= 1
        y = -v - self.remove
        t = self.sum + y
        self.remove = (t - self.sum) - y
        self.sum = t
        self.negatives -= math.copysign(1.0, v) < 0


class VarState:
    def __init__(self, previous):
        self.count, self.mean, self.ssd, self.add, self.remove, self.run = 0.0, 0.0, 0.0, 0.0, 0.0, 0
        self.previous = previous

    def push(self, v):
        if not valid(v):
            return
        self.count += 1.0
        self.run = self.run + 1 if v == self.previous else 1
        self.previous = v
        before = self.mean - self.add
        y = v - self.add
        t = y - self.mean
        self.add = (self.mean + t) - y
        self.mean = self.mean + div(t, self.count)
        self.ssd = fma(v - before, v - self.mean, self.ssd)

    def pop(self, v):
        if not valid(v):
            return
        self.count -= 1.0
        if self.count == 0:
            self.mean, self.ssd = 0.0, 0.0
            return
        before = self.mean - self.remove
        y = v - self.remove
        t = y - self.mean
        self.remove = (self.mean + t) - y
        self.mean = self.mean - div(t, self.count)
        self.ssd = fma(-(v - before), v - self.mean, self.ssd)


def walk(values, window, state, result, lost=None):
    """The running moments' walk. Where lost(state, leaving value, window's values) holds after a
    row's step, the state is built afresh from the window's rows."""
    out, st = [], None
    for i in range(len(values)):
        s = start_of(i, window)
        if i == 0 or s >= i:
            st = state(values[s])
            for r in range(s, i + 1):
                st.push(values[r])
        else:
            for r in range(start_of(i - 1, window), s):
                st.pop(values[r])
            st.push(values[i])
            if lost is not None and lost(st, values[s - 1], values[s:i + 1]):
                st = state(values[s])
                for q in range(s, i + 1):
                    st.push(values[q])
        out.append(result(st))
    return out


def rolling_sum(values, window, minimum):
    def result(st):
        if st.count == 0 and minimum == 0:
            return 0.0
        if st.count < minimum:
            return NAN
        return st.previous * st.count if st.run >= st.count else st.sum
    return compensated_walk(values, window, result)


def rolling_mean(values, window, minimum):
    def result(st):
        if st.count < minimum or st.count <= 0:
            return NAN
        if st.run >= st.count:
            return st.previous
        r = st.sum / st.count
        return 0.0 if (st.negatives == 0 and r < 0) or (st.negatives == st.count and r > 0) else r
    return compensated_walk(values, window, result)


def compensated_walk(values, window, result):
    """A window of one row (or none) starts afresh on every row; otherwise the watched walk."""
    if window <= 1:
        out = []
        for v in values:
            st = SumState(v)
            st.push(v)
            out.append(result(st))
        return out
    return watched_walk(values, window, CompensatedSteps, result)


# ---- the precision rule on the running sums (sums and means, skip-NaN windows) ----

RANGE = 2.0 ** 991


def cpp_max(a, b):
    """std::max: b when a < b, else a (a NaN b is dropped)."""
    return b if a < b else a


class CompensatedSteps:
    """pandas' compensated sums: every value but NaN enters, the leaving row is removed first. An
    infinity or a value beyond the range is an infinite term; a window of zeros shows no residue
    (its result is the equal run's)."""
    hidden_by_zeros = True

    @staticmethod
    def term(v):
        a = abs(v)
        return a if a <= RANGE else (INF if valid(v) else 0.0)

    @staticmethod
    def stand_in_term(v):
        return abs(v) if valid(v) else 0.0

    @staticmethod
    def quiet_stand_in(newest, st):
        return newest

    @staticmethod
    def sum_magnitude(st):
        return abs(st.sum + (st.sum - st.sum))

    @staticmethod
    def fresh(values, first, last):
        st = SumState(values[first])
        for r in range(first, last):
            st.push(values[r])
        return st

    @staticmethod
    def enter(st, v):
        st.push(v)

    @staticmethod
    def step(st, old, new):
        st.pop(old)
        st.push(new)


class RawState:
    """The plain sum of the finite values, the valid count and the counts of each infinity."""

    def __init__(self):
        self.sum, self.count, self.pos, self.neg = 0.0, 0, 0, 0

    def move(self, v, sign):
        if valid(v):
            self.count += sign
            if v == INF:
                self.pos += sign
            elif v == -INF:
                self.neg += sign
            else:
                self.sum = self.sum + v if sign > 0 else self.sum - v


class RawSteps:
    """The skip-NaN windows: a row enters before the leaving one is removed; the infinities are
    counted apart, so they are no term; the result shows any residue."""
    hidden_by_zeros = False

    @staticmethod
    def term(v):
        a = abs(v)
        return 0.0 if not math.isfinite(v) else (a if a <= RANGE else INF)

    @staticmethod
    def stand_in_term(v):
        return abs(v) if math.isfinite(v) else 0.0

    @staticmethod
    def quiet_stand_in(newest, st):
        return cpp_max(newest, RawSteps.sum_magnitude(st))

    @staticmethod
    def sum_magnitude(st):
        return abs(st.sum + (st.sum - st.sum))

    @staticmethod
    def fresh(values, first, last):
        st = RawState()
        for r in range(first, last):
            st.move(values[r], 1)
        return st

    @staticmethod
    def enter(st, v):
        st.move(v, 1)

    @staticmethod
    def step(st, old, new):
        st.move(new, 1)
        st.move(old, -1)


def exactly_summed(values, bound):
    return all(not valid(v) or (abs(v) < bound and abs(v).is_integer()) for v in values)


def watched_walk(values, window, steps, result):
    """Running window sums under the precision rule. Integers below 2^53 / (rows + 1) walk
    without it. Otherwise every leaving row's term goes into the residue (the largest since the
    last replay, never forgotten before), and a removal whose residue is at most the loss ratio
    times the larger |v| of the newest two rows (or, past that, of the newest eight and |sum|)
    needs nothing. Past one that does not pass, the window's magnitude (its terms summed in row
    order) decides: a residue beyond the loss ratio times the magnitude replays the sums from the
    window's rows (unless an infinite term is still in the window, or the window has no
    magnitude, shows no residue and the next nonzero term carries it). The magnitude then runs
    beside the sums for a window length and while the newest |v| and |sum| do not clear the
    residue."""
    n = len(values)
    if n == 0:
        return []
    st = steps.fresh(values, 0, 0)
    first = min(window, n)
    out = []
    for i in range(first):
        steps.enter(st, values[i])
        out.append(result(st))
    if first == n:
        return out
    if exactly_summed(values, 2.0 ** 53 / (first + 1)):
        for i in range(first, n):
            steps.step(st, values[i - window], values[i])
            out.append(result(st))
        return out
    ratio = loss_ratio(window)
    rule = {"residue": 0.0, "magnitude": 0.0, "held": 0, "state": st}

    def leave(term):
        rule["residue"] = term if term > rule["residue"] else rule["residue"]
        return rule["residue"]

    def carried(i, measured):
        for v in values[i + 1:]:
            t = steps.term(v)
            if t > 0:
                return measured <= ratio * t
        return True

    def settle(k, i, measured):
        if rule["held"] > k:
            rule["magnitude"] = INF
            return
        magnitude, held = 0.0, 0
        for j in range(k + 1, i + 1):
            t = steps.term(values[j])
            magnitude += t
            held = j if math.isinf(t) else held
        rule["held"], rule["magnitude"] = held, magnitude
        if measured <= ratio * magnitude or (steps.hidden_by_zeros and magnitude == 0 and carried(i, measured)):
            return
        rule["state"] = steps.fresh(values, k + 1, i + 1)
        rule["residue"] = 0.0

    reach = min(window, 8)
    i = first
    while True:
        before = steps.stand_in_term(values[i - 1]) if window > 1 else 0.0
        failed = False
        while i < n:
            entering = steps.stand_in_term(values[i])
            stand_in = cpp_max(entering, before)
            if window > 1:
                before = entering
            old = values[i - window]
            steps.step(rule["state"], old, values[i])
            out.append(result(rule["state"]))
            measured = leave(steps.term(old))
            if measured > ratio * steps.quiet_stand_in(stand_in, rule["state"]):
                newest = 0.0
                for v in values[i + 1 - reach:i + 1]:
                    newest = cpp_max(newest, steps.stand_in_term(v))
                if measured > ratio * cpp_max(newest, steps.sum_magnitude(rule["state"])):
                    failed = True
                    break
            i += 1
        if not failed:
            return out
        settle(i - window, i, rule["residue"])
        out[i] = result(rule["state"])
        until = i + window
        i += 1

        def carries():
            stand_in = cpp_max(steps.stand_in_term(values[i - 1]), steps.sum_magnitude(rule["state"]))
            return not rule["residue"] <= ratio * stand_in
        while i < n and (i < until or carries()):
            k = i - window
            leaving = steps.term(values[k])
            steps.step(rule["state"], values[k], values[i])
            rule["magnitude"] = rule["magnitude"] + steps.term(values[i]) - leaving
            measured = leave(leaving)
            if leaving > 0 and not measured <= ratio * rule["magnitude"]:
                settle(k, i, measured)
            out.append(result(rule["state"]))
            i += 1
        if i == n:
            return out


def known(v):
    """An overflowed state tells nothing: NaN (v + (v - v))."""
    return v + (v - v)


def second_moment_magnitude(deviations, squares, ratio):
    return (0.0 if deviations < 0 else deviations) + squares / ratio


def rolling_var(values, window, minimum, ddof):
    """The running moments. After each step the removal is measured by the largest square that
    left since the state was last rebuilt against the state's squares (ssd + count * mean²; never
    lossy at or below them) and then against its spread and squares; a state that is not finite
    leaves the decision to the window's rows (the leaving square against theirs)."""
    minimum = max(minimum, 1)
    residue = [0.0]
    ratio = loss_ratio(window)

    def result(st):
        if not (st.count >= minimum and st.count > ddof):
            return NAN
        return 0.0 if st.count == 1 or st.run >= st.count else div(st.ssd, st.count - ddof)

    def lost(st, v, rest):
        leaving = v * v if valid(v) else 0.0
        squares = st.ssd + st.count * st.mean * st.mean
        residue[0] = leaving if leaving > residue[0] else residue[0]
        measured = residue[0]
        if measured <= known(squares) or measured <= ratio * second_moment_magnitude(st.ssd, known(squares), ratio):
            return False
        if not math.isfinite(squares) and not lost_on_removal(leaving, [u * u if valid(u) else 0.0 for u in rest],
                                                              ratio):
            return False
        residue[0] = 0.0
        return True
    return walk(values, window, VarState, result, lost)


def sqrt_like_pandas(v):
    return NAN if not valid(v) else (0.0 if v < 0 else math.sqrt(v))


def covariance(x, y, window):
    """Covariance, the paired series and the window variances (minimum 2 pairs, ddof 1)."""
    xs, ys, xy, mask = [], [], [], []
    for a, b in zip(x, y):
        a, b = norm(a), norm(b)
        keep = valid(a) and valid(b)
        a, b = (a, b) if keep else (NAN, NAN)
        xs.append(a)
        ys.append(b)
        xy.append(b * a)
        mask.append(1.0 if keep else 0.0)
    mx, my, mxy = rolling_mean(xs, window, 2), rolling_mean(ys, window, 2), rolling_mean(xy, window, 2)
    pairs = rolling_sum(mask, window, 0)
    return [(p - a * b) * div(c, c - 1) for p, a, b, c in zip(mxy, mx, my, pairs)], xs, ys


def correlation(x, y, window):
    cov, xs, ys = covariance(x, y, window)
    out = []
    for c, a, b in zip(cov, rolling_var(xs, window, 2, 1), rolling_var(ys, window, 2, 1)):
        root = root_of_product(a, b)
        out.append(bounded(div(c, root)) if root > 0 else NAN)
    return out


def ewm(values, alpha):
    out, decay, old = [], 1.0 - alpha, 1.0
    weighted = values[0] if values else NAN
    for i, v in enumerate(values):
        if i > 0:
            if valid(weighted):
                old *= decay
                if valid(v):
                    if weighted != v:
                        weighted = div(fma(old, weighted, v), old + 1.0)
                    old += 1.0
            elif valid(v):
                weighted = v
        out.append(weighted if valid(weighted) else NAN)
    return out


def ewm_span(values, span):
    return ewm(values, 2.0 / (span + 1.0))


# ---- per-window definitions ----

def windows(values, window, valid_only=True):
    for i in range(len(values)):
        rows = values[start_of(i, window):i + 1]
        yield i, [v for v in rows if valid(v)] if valid_only else rows


def quantile(values, q):
    c = len(values)
    if c == 0:
        return NAN
    b = sorted(values, key=lambda v: (v, math.copysign(1.0, v)))
    if c == 1:
        return b[0]
    h = (c - 1) * q
    lo, hi = math.floor(h), math.ceil(h)
    return b[hi] if lo == hi else b[lo] + (h - lo) * (b[hi] - b[lo])


def moments(values, least, kurtosis):
    if len(values) < least:
        return NAN
    n, total, spread = float(len(values)), 0.0, 0.0
    for v in values:
        total += v
        spread += abs(v)
    mean = total / n
    s2 = s3 = s4 = 0.0
    for v in values:
        d = v - mean
        s2 += d * d
        s3 += d * (d * d)
        s4 += (d * d) * (d * d)
    m2 = s2 / n
    floor = spread / n * 2.220446049250313e-16
    if m2 <= floor * floor or m2 <= 0:
        return NAN
    return s4 / n / (m2 * m2) - 3.0 if kurtosis else s3 / n / m2 ** 1.5


def first_extreme(values, maximum):
    best = 0
    for j, v in enumerate(values):
        if (v > values[best]) if maximum else (v < values[best]):
            best = j
    return values[best]


def rolling_kind(x, window, kind):
    v = [norm(a) for a in x]
    out = []
    for i, vals in windows(v, window):
        c = len(vals)
        if c == 0:
            out.append(NAN)
        elif kind in ("Max", "Min"):
            out.append(first_extreme(vals, kind == "Max"))
        elif kind == "Median":
            out.append(quantile(vals, 0.5))
        elif kind == "Rank":
            below = sum(a < v[i] for a in vals)
            equal = sum(a == v[i] for a in vals)
            out.append((below + (equal + 1) * 0.5) / c if valid(v[i]) else NAN)
        elif kind == "Mad":
            m = quantile(vals, 0.5)
            full = c == i - start_of(i, window) + 1
            out.append(quantile([abs(a - m) for a in vals], 0.5) if full else NAN)
        else:
            out.append(moments(vals, 3 if kind == "Skew" else 4, kind == "Kurt"))
    return out


def rows_since_extreme(x, window, maximum, day):
    out = []
    for _, rows in windows([norm(a) for a in x], window, valid_only=False):
        if not any(valid(a) for a in rows):
            out.append(NAN)
            continue
        missing = [j for j, a in enumerate(rows) if not valid(a)]
        e = missing[0] if missing else rows.index(first_extreme(rows, maximum))
        out.append(float(len(rows) - e - (0 if day else 1)))
    return out


def product(x, window):
    out = []
    for _, rows in windows(x, window, valid_only=False):
        p = 1.0
        for v in rows:
            p *= v
        out.append(NAN if any(not valid(v) for v in rows) else p)
    return out


def decay_linear(x, window):
    total = 0.0
    for k in range(1, window + 1):
        total += float(k)
    out = []
    for _, rows in windows(x, window, valid_only=False):
        acc = 0.0
        for k, v in enumerate(rows):
            acc += v * ((k + 1) / total)
        out.append(acc)
    return out


def plain_sum(x, window):
    out = []
    for _, vals in windows(x, window):
        acc = 0.0
        for v in vals:
            acc += v
        out.append(acc if vals else NAN)
    return out


def skip_nan_walk(x, window, mean):
    """The running sum of the finite values, the infinities counted apart, under the rule."""
    def result(st):
        if st.count <= 0 or (st.pos and st.neg):
            return NAN
        return INF if st.pos else -INF if st.neg else (st.sum / st.count if mean else st.sum)
    return watched_walk(x, window, RawSteps, result)


def mean_omit_nan(values):
    vals = [v for v in values if valid(v)]
    total = 0.0
    for v in vals:
        total += v
    return total / len(vals) if vals else NAN


def sample_std(values):
    vals = [v for v in values if valid(v)]
    if len(vals) < 2:
        return NAN
    mean = mean_omit_nan(vals)
    squares = 0.0
    for v in vals:
        squares += (v - mean) * (v - mean)
    return math.sqrt(squares / (len(vals) - 1.0))


def bands(x, w, band):
    """The running bands when the window is one finite value on every row, else row by row."""
    v = [norm(a) for a in x]
    if w and all(math.isfinite(a) and abs(a - w[0]) <= 1e-12 for a in w):
        rows = max(min(math.trunc(w[0]), 2147483647), 1)
        mean = rolling_mean(v, rows, 1)
        sd = [sqrt_like_pandas(a) for a in rolling_var(v, rows, 1, 1)]
        return mean if band == 0 else [m + s if band == 1 else m - s for m, s in zip(mean, sd)]
    out = []
    for i in range(len(v)):
        if not math.isfinite(w[i]):
            out.append(NAN)
            continue
        rows = max(min(math.trunc(w[i]), 2147483647), 1)
        span = v[start_of(i, rows):i + 1]
        m = mean_omit_nan(span)
        out.append(m if band == 0 else m + sample_std(span) if band == 1 else m - sample_std(span))
    return out


def least_squares(y, x):
    n, sx, sy, sxx, sxy = float(len(x)), 0.0, 0.0, 0.0, 0.0
    for a, b in zip(x, y):
        a, b = (a if valid(a) else 0.0), (b if valid(b) else 0.0)
        sx, sy, sxx, sxy = sx + a, sy + b, sxx + a * a, sxy + a * b
    d = sxx * n - sx * sx
    if abs(d) > 1e-12:
        return div(n * sxy - sx * sy, d), div(sxx * sy - sx * sxy, d)
    mx, my = sx / n, sy / n
    return mx * my / (mx * mx + 1.0), my / (mx * mx + 1.0)


def regression(y, x, window, residual):
    out = []
    for i in range(len(y)):
        if i + 1 < window:
            out.append(NAN)
            continue
        slope, intercept = least_squares(y[i - window + 1:i + 1], x[i - window + 1:i + 1])
        out.append(y[i] - (slope * x[i] + intercept) if residual else slope)
    return out


def sequence_correlation(x, k):
    f = np.float32
    out = []
    for i in range(len(x)):
        xs = x[start_of(i, k):i + 1]
        c = len(xs)
        if c < 2:
            out.append(NAN)
            continue
        total, single = 0.0, f(0)
        for j, a in enumerate(xs):
            total += a
            single = f(single + f(j + 1))
        mx, ms = total / c, f(single / f(c))
        sxy, sxx, sss = 0.0, 0.0, f(0)
        for j, a in enumerate(xs):
            dx, ds = a - mx, f(f(j + 1) - ms)
            sxy += float(ds) * dx
            sxx += dx * dx
            sss = f(sss + f(ds * ds))
        root_x, root_s = math.sqrt(sxx) if valid(sxx) else NAN, np.sqrt(sss)
        if root_x == 0.0 or root_s == 0:
            out.append(0.0)
        else:
            out.append(NAN if left_normal_range(sxx) else bounded(div(sxy, root_x * float(root_s))))
    return out


def expected_columns(x, y, c, w):
    n = len(x)
    nx = [norm(a) for a in x]
    cases = {}
    for p in WINDOWS:
        mean, var = rolling_mean(nx, p, 1), rolling_var(nx, p, 1, 1)
        sd = [sqrt_like_pandas(a) for a in var]
        cases.update({
            f"TSSum($x, {p})": rolling_sum(nx, p, 1), f"TSMean($x, {p})": mean, f"TSStd($x, {p})": sd,
            f"TSVar($x, {p}, 0)": rolling_var(nx, p, 1, 0), f"TSVar($x, {p}, 3)": rolling_var(nx, p, 1, 3),
            f"TSZScore($x, {p})": [div(a - m, s) for a, m, s in zip(nx, mean, sd)],
            f"TSCorr($x, $y, {p})": correlation(x, y, p), f"TSCovariance($x, $y, {p})": covariance(x, y, p)[0],
            f"TSBbMiddle($x, {p})": mean, f"TSBbUpper($x, {p})": [m + s for m, s in zip(mean, sd)],
            f"TSBbLower($x, {p})": [m - s for m, s in zip(mean, sd)],
            f"TSMacdCompat($x, {p}, 3)": [a - b for a, b in zip(ewm_span(x, p), ewm_span(x, 3))],
            f"TSProd($x, {p})": product(x, p), f"TSCount($x, {p})": plain_sum(x, p),
            f"TSCount($c, {p})": plain_sum(c, p), f"TSSma($x, {p})": skip_nan_walk(x, p, True),
            f"TSSumIf($x, {p}, $c)": skip_nan_walk([a * b for a, b in zip(x, c)], p, False),
            f"TSPercentile($x, 0.3, {p})": [quantile(v, 0.3) for _, v in windows(x, p)],
            f"TSQuantile($x, {p}, 0.7)": [quantile(v, 0.7) for _, v in windows(nx, p)],
            f"TSArgMax($x, {p})": rows_since_extreme(x, p, True, False),
            f"TSLowDay($x, {p})": rows_since_extreme(x, p, False, True),
            f"TSRegBeta($y, $x, {p})": regression(y, x, p, False),
            f"TSRegResi($y, $x, {p})": regression(y, x, p, True),
        })
        for kind in ("Max", "Min", "Median", "Rank", "Mad", "Skew", "Kurt"):
            cases[f"TS{kind}($x, {p})"] = rolling_kind(x, p, kind)
        if p < 1000:
            cases[f"TSDecayLinear($x, {p})"] = decay_linear(x, p)
    gains, losses = [NAN] * n, [NAN] * n
    for i in range(1, n):
        d = x[i] - x[i - 1]
        if valid(d):
            gains[i], losses[i] = (d if d > 0 else 0.0), (-d if d < 0 else 0.0)
    for span in (1, 3, 14):
        cases[f"TSRsiCompat($x, {span})"] = [
            100.0 - div(100.0, 1.0 + div(a, b)) for a, b in zip(ewm_span(gains, span), ewm_span(losses, span))]
    cases["TSSma($x, 7, 2)"] = ewm(x, 2.0 / 7.0)
    cases["TSPercentile($x, 0.5)"] = [quantile([v for v in x if valid(v)], 0.5)] * n
    cases["TSPercentile($x, 0)"] = [quantile([v for v in x if valid(v)], 0.0)] * n
    cases["TSCorr($x, TSSequence(4), 10)"] = sequence_correlation(x, min(4, n)) if n >= 2 else [NAN] * n
    for band, name in enumerate(("TSBbMiddle", "TSBbUpper", "TSBbLower")):
        cases[f"{name}($x, $w)"] = bands(x, w, band)
    return cases


def series(rng, n, scale):
    v = np.round(rng.normal(0, 3, n) * scale) / scale + rng.choice([0.0, 1e8, -1e-3], n)
    kind = rng.integers(0, 14, n)
    for k, special in enumerate((np.nan, np.inf, -np.inf, -0.0, 0.0)):
        v = np.where(kind == k, special, v)
    # Repeats of the row before: runs of one value and ties.
    return np.where(kind >= 11, np.roll(v, 1), v)


def extreme_series(rng, n):
    """Values near 1 (or exact zeros and NaN runs) around the values that make the running sums
    repair themselves: chains of decreasing sizes, pairs of opposite signs, the largest double,
    runs beyond the range whose sums overflow, a value whose window empties after it."""
    v = 1 + 1e-3 * rng.standard_normal(n)
    v[rng.random(n) < 0.15] = 0.0
    specials = [[1e22, 1e15, 1e8], [1e100, -1e100], [np.finfo(float).max], [1e300, 1e300, 1e300],
                [999999999.0], [3e18, 1e14, 3e9, 1e5], [np.inf], [5.0, np.nan, np.nan, np.nan]]
    for at in rng.choice(n - 6, size=6, replace=False):
        chosen = specials[rng.integers(0, len(specials))]
        v[at:at + len(chosen)] = chosen
    return v


def same(a, b):
    return (not valid(a) and not valid(b)) or (a == b and math.copysign(1.0, a) == math.copysign(1.0, b))


@pytest.mark.parametrize("seed", range(10))
def test_operators_follow_their_arithmetic_to_the_bit(lib, seed):
    rng = np.random.default_rng(seed)
    n = [1, 2, 5, 40, 77, 120, 60, 90, 150, 150][seed]
    if seed < 6:
        x, y = series(rng, n, [1, 2, 1e6][seed % 3]), series(rng, n, 2)
    else:
        x, y = extreme_series(rng, n), series(rng, n, 2) if seed % 2 else extreme_series(rng, n)
    c = rng.choice([0.0, 1.0, np.nan], n)
    w = rng.choice([1, 2, 3, 5, -4, 0, np.nan, np.inf, 1e18, -1e18, 2.7], n)
    frame = pd.DataFrame({"dt": pd.date_range("2024-01-01", periods=n, freq="D"), "symbol": "A",
                          "x": x, "y": y, "c": c, "w": w})
    cases = expected_columns(*(list(map(float, column)) for column in (x, y, c, w)))
    names = list(cases)
    labels = [f"f{k}" for k in range(len(names))]
    with Engine(lib) as engine:
        assert engine.load(arrow(frame)) == 0, engine.error
        got = engine.compute(*names, factorNames=labels).to_pandas()
    for name, label in zip(names, labels):
        actual = [float(v) for v in got[label]]
        wrong = [i for i, (a, e) in enumerate(zip(actual, cases[name])) if not same(a, e)]
        assert not wrong, f"{name}: row {wrong[0]} is {actual[wrong[0]]}, expected {cases[name][wrong[0]]}"
