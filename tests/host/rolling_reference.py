"""The documented arithmetic of the window kernels, step by step in Python floats (IEEE
doubles, one rounding per operation, no fused operations), for the kernels whose order
of operations differs from pandas': plain running sums, Welford's variance with its
snapping and recomputation, the shifted compensated power-sum walk of skewness and
kurtosis, the pair sums of covariance and correlation, the p/q form of the exponential
mean, the ageing regression sums, and the per-window recomputations. The kernels must
match these bit for bit, the repairs of a running state that lost its precision included."""
import copy
import math

NAN = float("nan")
# 2^-46: the relative size below which a running variance is cancellation noise.
RATIO = 1.4210854715202004e-14


def valid(v):
    return v == v


def div(a, b):
    """a / b with IEEE results for a zero divisor (Python raises instead)."""
    if b == 0.0:
        if a == 0.0 or not valid(a):
            return NAN
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return a / b


def sqrt(x):
    return NAN if x < 0 else math.sqrt(x)


SMALLEST = 2.2250738585072014e-308
LARGEST = 1.7976931348623157e308


def left_normal_range(s):
    """A positive sum of squares that is subnormal or infinite."""
    return s > 0 and not SMALLEST <= s <= LARGEST


def root_of_product(a, b):
    """sqrt(a * b); the roots apart when two positive normal factors have a product outside
    the normal doubles; NaN when a positive factor left them."""
    product = a * b
    if a >= SMALLEST and b >= SMALLEST and SMALLEST <= product <= LARGEST:
        return math.sqrt(product)
    if left_normal_range(a) or left_normal_range(b):
        return NAN
    if a > 0 and b > 0:
        return math.sqrt(a) * math.sqrt(b)
    return sqrt(product)


def bounded(r):
    """A correlation held within [-1, 1]; an infinite one is NaN."""
    if not valid(r) or abs(r) <= 1.0:
        return r
    if math.isinf(r):
        return NAN
    return math.copysign(1.0, r)


def c_round(x):
    """ISO C round: halves away from zero."""
    a = abs(x)
    r = math.floor(a)
    if a - r >= 0.5:
        r += 1
    return math.copysign(float(r), x)


def start_of(i, window):
    return 0 if window == 0 else max(0, i - window + 1)


def infinite(v):
    return v in (math.inf, -math.inf)


def loss_ratio(window):
    """A term leaving running sums of a window of `window` rows whose remaining terms have a
    magnitude this many times smaller (or one that is below 0 or not a number) took their
    precision with it: 2^23 / sqrt(2 window) as a power of two at or below it, at least 2^16."""
    if window < 2:
        return 2.0 ** 22
    e = ((2 * window - 1).bit_length() + 1) // 2
    return 2.0 ** 16 if e >= 7 else 2.0 ** 23 / 2 ** e


# 2^26: how many times the median magnitude a value may be and still set the moments' shift.
FAR_RATIO = 2.0 ** 26
# The largest magnitude whose power 1 to 4 a running sum holds over 2^31 rows.
RANGE = {1: 2.0 ** 991, 2: 2.0 ** 495, 3: 2.0 ** 330, 4: 2.0 ** 247}


def lost(leaving, remaining, ratio):
    return not leaving <= ratio * remaining


def second_moment_magnitude(spread, squares, ratio):
    """The remaining squared deviations (negative counted as 0) plus 1 / ratio of the squares."""
    return (0.0 if spread < 0 else spread) + squares / ratio


class Residue:
    """The largest term that left since the sums were last built: a removal is measured by it,
    and it is never forgotten before they are built again (a NaN is not taken in)."""

    def __init__(self):
        self.largest = 0.0

    def leave(self, term):
        self.largest = term if term > self.largest else self.largest
        return self.largest


def integer_within(v, bound):
    return abs(v) <= bound and v == math.trunc(v)


def square_holds(v):
    """v is 0 or its square a normal double: a square below them tells the second-moment rule
    nothing of what the removal leaves in the plain sums."""
    return v * v >= SMALLEST or v == 0.0


class FirstPowerWatch:
    """The sum of |v| of a second moment's window, run from the first removal of a value whose
    square does not hold: a removal is measured by the largest |v| that left since the sums were
    built, against it."""

    def __init__(self):
        self.magnitude = 0.0
        self.residue = Residue()

    def rebuilt(self, magnitude):
        self.magnitude, self.residue = magnitude, Residue()

    def lost(self, v, ratio):
        return lost(self.residue.leave(abs(v)), self.magnitude, ratio)


def second_moment_lost(ratio, measured, squares, spread):
    """A removal measured by the square `measured` against the remaining values' squared
    deviations and squares: never lost at most the squares, else against the spread plus
    1 / ratio of the squares."""
    return not measured <= squares and lost(measured, second_moment_magnitude(spread, squares, ratio), ratio)


def squared_deviations(total, squares, count):
    """The squared deviations of count values from their mean, from their plain sums."""
    return squares - total * (total / count) if count > 0 else 0.0


def beyond(v, power):
    return abs(v) > RANGE[power]


def last_beyond_left(values, window, i, power):
    """True when the row leaving at row i is beyond the range (an infinity among them) and no
    other is left in the window: the running kernels then rebuild their state."""
    return (window > 0 and i >= window and beyond(values[i - window], power)
            and not any(beyond(v, power) for v in values[start_of(i, window):i + 1]))


def carried(values, end, leaving, magnitude, ratio):
    """Whether a window left without any value in its sums keeps their residue: unless the next
    value to enter them (magnitude NaN: one that does not) is too small to carry it."""
    for v in values[end + 1:]:
        m = magnitude(v)
        if valid(m):
            return not lost(leaving, m, ratio)
    return True


# ---- sums and counts ----

def integers_within(values, bound):
    return all(not math.isfinite(v) or (abs(v) <= bound and v == math.trunc(v)) for v in values)


def sum_mean(values, window, mean):
    """The finite values in a plain running sum, the infinities counted apart. Integers of at most
    2^50 whose window sums stay within 2^53 are summed as they come. Otherwise a removal is measured by the
    largest |v| that left since the sum was last rebuilt, tested against the loss ratio times
    |sum| first: past that, against the window's sum of |v|, summed from its rows, or running
    beside the sum from the second such row within a window length. A lossy removal, or the last
    value beyond the range leaving, rebuilds the sum from the window's rows."""
    n = len(values)
    first = n if window == 0 else min(window, n)
    ratio = loss_ratio(first)
    s, m, c, infinities, beyond_count, out = 0.0, 0.0, 0, [], 0, []
    exact = first < n and integers_within(values, min(2.0 ** 53 / (first + 1), 2.0 ** 50))
    running = False  # the magnitude runs beside the sum
    residue = Residue()
    summed = None

    def window_sums(i):
        ws, wm = 0.0, 0.0
        for w in values[start_of(i, window):i + 1]:
            if math.isfinite(w):
                ws, wm = ws + w, wm + abs(w)
        return ws, wm

    def repair(i):
        nonlocal s, m, residue
        if c - len(infinities) > 0:
            s, m = window_sums(i)
            residue = Residue()
        elif not carried(values, i, residue.largest, lambda w: abs(w) if math.isfinite(w) else NAN, ratio):
            s, m = 0.0, 0.0
            residue = Residue()

    for i, v in enumerate(values):
        if valid(v):
            c += 1
            if infinite(v):
                infinities.append(v)
            else:
                s = s + v
                if running:
                    m = m + abs(v)
                beyond_count += beyond(v, 1)
        if i >= first:
            old = values[i - first]
            if valid(old):
                c -= 1
                if infinite(old):
                    infinities.remove(old)
                elif exact:
                    s = s - old
                elif beyond(old, 1):
                    s = s - old
                    if running:
                        m = m - abs(old)
                    beyond_count -= 1
                    if beyond_count == 0:
                        s, m = window_sums(i)
                        residue = Residue()
                else:
                    s = s - old
                    if running:
                        m = m - abs(old)
                    largest = residue.leave(abs(old))
                    if running:
                        if lost(largest, m, ratio):
                            repair(i)
                    elif not largest <= ratio * abs(s):
                        again = summed is not None and i < summed + first
                        summed = i
                        m = window_sums(i)[1]
                        if lost(largest, m, ratio):
                            repair(i)
                        running = again
        total = s
        if infinities:
            total = NAN if len(set(infinities)) > 1 else infinities[0]
        out.append(NAN if c == 0 else (total / c if mean else total))
    return out


# ---- variance ----

def add_moment2(st, x):
    st[0] += 1
    d = x - st[1]
    st[1] = st[1] + d / st[0]
    st[2] = st[2] + d * (x - st[1])


def remove_moment2(st, x):
    if st[0] <= 0:
        return
    if st[0] == 1:
        st[:] = [0, 0.0, 0.0]
        return
    st[0] -= 1
    d = x - st[1]
    st[1] = st[1] - d / st[0]
    st[2] = st[2] - d * (x - st[1])
    if st[2] < 0:
        st[2] = 0.0


def var_and_scale(st):
    var = st[2] / (st[0] - 1)
    if var < 0:
        var = 0.0
    return var, st[1] * st[1] + st[2] / st[0]


def snapped(var, scale):
    if scale > 0:
        return 0.0 if var <= scale * RATIO * 0.1 else var
    return 0.0 if var < 1e-300 else var


def constant(values, start, end):
    seen = [v for v in values[start:end + 1] if valid(v)]
    return len(seen) >= 2 and all(v == seen[0] for v in seen)


def var_std(values, window, std):
    finish = (lambda var: math.sqrt(var)) if std else (lambda var: var)
    if window == 2:
        out = [NAN]
        for a, b in zip(values[1:], values[:-1]):
            out.append(NAN if not (valid(a) and valid(b)) else finish((a - b) * (a - b) * 0.5))
        return out
    st, out = [0, 0.0, 0.0], []
    ratio = loss_ratio(min(window, len(values)))
    residue = Residue()
    for i, v in enumerate(values):
        if valid(v):
            add_moment2(st, v)
        if window == 0:
            out.append(NAN if st[0] < 2 else finish(snapped(*var_and_scale(st))))
            continue
        if i >= window and valid(values[i - window]):
            old = values[i - window]
            remove_moment2(st, old)
            squares = st[0] * (st[1] * st[1]) + st[2]
            measured = residue.leave(old * old)
            # An emptied state is reset exactly and keeps no residue.
            if (second_moment_lost(ratio, measured, squares, st[2])
                    and not any(beyond(w, 2) for w in values[i - window:i + 1])):
                if st[0] > 0:
                    st[:] = [0, 0.0, 0.0]
                    for w in values[start_of(i, window):i + 1]:
                        if valid(w):
                            add_moment2(st, w)
                residue = Residue()
        if last_beyond_left(values, window, i, 2):
            st[:] = [0, 0.0, 0.0]
            for w in values[start_of(i, window):i + 1]:
                if valid(w):
                    add_moment2(st, w)
            residue = Residue()
        if st[0] < 2:
            out.append(NAN)
            continue
        start = start_of(i, window)
        var, scale = var_and_scale(st)
        if scale > 0:
            t = scale * RATIO
            if var <= t * 0.1:
                var = 0.0
            elif var <= t:
                st[:] = [0, 0.0, 0.0]
                for w in values[start:i + 1]:
                    if valid(w):
                        add_moment2(st, w)
                if st[0] < 2:
                    out.append(NAN)
                    continue
                var = snapped(*var_and_scale(st))
        elif var < 1e-300:
            var = 0.0
        if 0 < var <= 1e-16 and constant(values, start, i):
            var = 0.0
        out.append(finish(var))
    return out


# ---- skewness and kurtosis ----

def kahan(sums, comps, k, value):
    y = value - comps[k]
    t = sums[k] + y
    comps[k] = (t - sums[k]) - y
    sums[k] = t


def rounded_shift(minimum, mean, limit):
    return c_round(mean) if valid(minimum) and valid(mean) and minimum - mean > limit else None


def bulk_shift(values, bound, limit, usual):
    """The shift of the values within 1024 median absolute deviations of the median (among the
    finite ones within bound), where the usual shift leaves them more than 8 of their standard
    deviations from 0 and some value lies outside them; else the usual shift."""
    spread = [v for v in values if math.isfinite(v) and abs(v) <= bound]
    if not spread:
        return usual
    middle = len(spread) // 2
    median = sorted(spread)[middle]
    reach = 1024.0 * sorted(abs(v - median) for v in spread)[middle]
    if not (reach > 0) or not math.isfinite(reach):
        return usual
    bulk = [v for v in values if math.isfinite(v) and abs(v) <= bound and abs(v - median) <= reach]
    if len(bulk) == len(spread):
        return usual
    minimum, total = math.inf, 0.0
    for v in bulk:
        minimum = v if v < minimum else minimum
        total += v
    mean = total / len(bulk)
    squares = 0.0
    for v in bulk:
        squares += (v - mean) * (v - mean)
    deviation = math.sqrt(squares / len(bulk))
    level = mean - usual if usual is not None else mean
    if not (abs(level) > 8.0 * deviation):
        return usual
    return rounded_shift(minimum, mean, limit)


def moment_shift(values, limit):
    """The rounded mean of the valid values when their minimum minus their mean exceeds limit,
    both taken without the values beyond 2^26 times the median magnitude of the nonzero finite
    ones (infinities too), when the cheap looks say there may be such values; where the mean then
    lies within 16 / count of the range from an end of it, the bulk's shift (bulk_shift)."""
    present = [v for v in values if valid(v)]
    minimum, maximum, total, count = math.inf, -math.inf, 0.0, len(present)
    for v in present:
        minimum = v if v < minimum else minimum
        maximum = v if v > maximum else maximum
        total += v
    bound = math.inf
    largest = max((abs(v) for v in present), default=0.0)
    smallest = min([abs(v) for v in present if v != 0] or [math.inf])
    if largest > FAR_RATIO * smallest:
        low = largest / FAR_RATIO
        magnitudes = sorted(abs(v) for v in present if math.isfinite(v) and v != 0)
        if sum(0 < abs(v) < low for v in present) > len(magnitudes) // 2:
            bound = FAR_RATIO * magnitudes[len(magnitudes) // 2]
            kept = [v for v in present if abs(v) <= bound]
            minimum, maximum, total, count = math.inf, -math.inf, 0.0, len(kept)
            for v in kept:
                minimum = v if v < minimum else minimum
                maximum = v if v > maximum else maximum
                total += v
    mu = total / count if count else NAN
    shift = rounded_shift(minimum, mu, limit)
    reach = 16.0 * (maximum - minimum)
    if count * (mu - minimum) < reach or count * (maximum - mu) < reach:
        return bulk_shift(values, bound, limit, shift)
    return shift


def moment_of(state):
    """The window's skewness (3 powers) or excess kurtosis (4) from its power sums, and its
    central magnitude n x variance^(k/2), the variance taken at least at 1e-14 (infinite where
    the value does not come from the sums)."""
    powers, n, (x, xx, xxx, xxxx) = state["powers"], state["n"], state["sums"]
    if n < powers:
        return NAN, math.inf
    if state["run"] >= n:
        return (0.0 if powers == 3 else -3.0), math.inf
    a = x / n
    b = xx / n - a * a
    floor = b if b > 1e-14 else 1e-14
    r = math.sqrt(floor)
    central = n * floor * (r if powers == 3 else floor)
    if b <= 1e-14:
        return NAN, central
    c = xxx / n - a * a * a - 3 * a * b
    if powers == 3:
        return sqrt((n - 1) * n) * c / ((n - 2) * r * r * r), central
    d = xxxx / n - a * a * a * a - 6 * b * a * a - 4 * c * a
    k = (n * n - 1) * d / (b * b) - 3 * (n - 1) * (n - 1)
    return k / ((n - 2) * (n - 3)), central


def moment_walk(values, window, powers):
    """Compensated power sums of the values less a shift (the series' at first), the run of equal
    values compared before the shift. A removal is measured by the larger of its highest power
    and the largest one that left since the sums were rebuilt.
    A row whose power-sum magnitude or measured removal exceeds the limit (the loss ratio, at
    least 16 times the window's rows) times its central magnitude, in a window that holds no
    value beyond the range, is repaired from the window's rows: around the same shift where the
    power-sum magnitude is within 2^-16 of the limit times the central one, before and after;
    around the window's mean otherwise, which may leave values beyond the range (counted as
    such)."""
    n = len(values)
    shift = moment_shift(values, -1e5 if powers == 3 else -1e4)
    shift = 0.0 if shift is None else shift
    rows = n if window == 0 else min(window, n)
    limit = max(loss_ratio(0 if window == 0 else rows), 16.0 * rows)
    state = {"powers": powers, "previous": NAN}
    residue = 0.0

    def terms(v):
        x = v - shift
        x2 = x * x
        x3 = x * x2
        return (x, x2, x3, x * x3)

    def held():
        return state["magnitude"] if powers == 3 else state["sums"][3]

    def add(v):
        if not valid(v):
            return
        state["n"] += 1
        t = terms(v)
        for k in range(powers):
            kahan(state["sums"], state["add"], k, t[k])
        if powers == 3:
            state["magnitude"] += abs(t[2])
        state["run"] = state["run"] + 1 if v == state["previous"] else 1
        state["previous"] = v

    def remove(v):
        if not valid(v):
            return 0.0
        state["n"] -= 1
        t = terms(v)
        for k in range(powers):
            kahan(state["sums"], state["remove"], k, -t[k])
        if powers == 3:
            state["magnitude"] -= abs(t[2])
            return abs(t[2])
        return t[3]

    def rebuild(start, end):
        nonlocal residue
        state.update(n=0, sums=[0.0] * 4, add=[0.0] * 4, remove=[0.0] * 4, run=0, magnitude=0.0)
        for j in range(start, end):
            add(values[j])
        residue = 0.0

    def outside(v):
        return beyond(v - shift, powers)

    def row(leaving):
        nonlocal residue
        residue = leaving if leaving > residue else residue
        measured = residue
        magnitude = held()
        value, central = moment_of(state)
        top = measured if magnitude < measured else magnitude
        return value, top <= limit * central

    def repaired(start, end):
        nonlocal shift
        if held() <= limit * 2.0 ** -16 * moment_of(state)[1]:
            rebuild(start, end)
            value, central = moment_of(state)
            if held() <= limit * 2.0 ** -16 * central:
                return value
        present = [v for v in values[start:end] if valid(v)]
        total = 0.0
        for v in present:
            total += v
        shift = total / len(present)
        rebuild(start, end)
        return moment_of(state)[0]

    rebuild(0, 0)
    out, previous_start, previous_end = [], 0, 0
    for i in range(n):
        start, end = start_of(i, window), i + 1
        rebuild_now = (i == 0 or start >= previous_end
                       or (any(outside(v) for v in values[previous_start:start])
                           and not any(outside(v) for v in values[start:end])))
        leaving = 0.0
        if not rebuild_now:
            for j in range(previous_start, start):
                leaving = remove(values[j])
            for j in range(previous_end, end):
                add(values[j])
        else:
            rebuild(start, end)
        result, trusted = row(leaving)
        if not trusted and not any(outside(v) for v in values[start:end]):
            result = repaired(start, end)
        out.append(result)
        previous_start, previous_end = start, end
    return out


# ---- covariance and correlation ----

def pair(x, y, window, corr):
    """Plain pair sums (squares included: with the plain sums, each side's remaining spread and
    squares for the precision rule; while every value that entered is an integer whose sums stay
    exact, no rule; from the first removal of a value whose square does not hold, each side's sum
    of |v| for the first-power rule, whose losses build the sums afresh). A pair whose removal
    leaves the sums without precision, or
    the last pair beyond the range leaving, has the walk replayed from the last repair (or the
    start) without it and without the pairs beyond the range, when it entered after that repair;
    otherwise, or when the replay meets another lossy removal, the sums are built afresh from the
    window's rows."""
    length = len(x)
    first = length if window == 0 else min(window, length)
    ratio = loss_ratio(first)

    def both(i):
        return valid(x[i]) and valid(y[i])

    def outside(i):
        return beyond(x[i], 2) or beyond(y[i], 2)

    def add(st, i):
        n, sx, sy, sxy, sxx, syy = st
        a, b = x[i], y[i]
        return [n + 1, sx + a, sy + b, sxy + a * b, sxx + a * a, syy + b * b]

    def remove(st, i):
        n, sx, sy, sxy, sxx, syy = st
        a, b = x[i], y[i]
        return [n - 1, sx - a, sy - b, sxy - a * b, sxx - a * a, syy - b * b]

    def lossy(st, i, residues):
        """The removal at row i, taken into the residues, takes the precision: each side's
        largest square since the sums were built against the spread and squares that remain on
        its side, unless no pair remains and the next one carries the residue."""
        a, b = residues[0].largest, residues[1].largest
        n, sx, sy = st[0], st[1], st[2]
        lost_x = second_moment_lost(ratio, a, st[4], squared_deviations(sx, st[4], n))
        lost_y = second_moment_lost(ratio, b, st[5], squared_deviations(sy, st[5], n))
        if not (lost_x or lost_y):
            return False
        if st[0] > 0:
            return True
        for j in range(i + 1, length):
            if both(j):
                return lost(a, x[j] * x[j], ratio) or lost(b, y[j] * y[j], ratio)
        return False

    def fresh(i):
        st = [0, 0.0, 0.0, 0.0, 0.0, 0.0]
        for j in range(i - first + 1, i + 1):
            if both(j):
                st = add(st, j)
        return st

    def repaired(i, since, base, base_residues):
        """The sums and residues after a repair at row i."""
        culprit = i - first
        if since >= culprit:
            return fresh(i), [Residue(), Residue()]
        st = list(base)
        residues = copy.deepcopy(base_residues)
        for row in range(since + 1, i + 1):
            k = row - first
            leaving = k >= 0 and k != culprit and both(k) and not outside(k)
            if leaving:
                st = remove(st, k)
            if row != culprit and both(row) and not outside(row):
                st = add(st, row)
            if leaving:
                residues[0].leave(x[k] * x[k])
                residues[1].leave(y[k] * y[k])
                if lossy(st, row, residues):
                    return fresh(i), [Residue(), Residue()]
        return st, residues

    st = [0, 0.0, 0.0, 0.0, 0.0, 0.0]
    residues = [Residue(), Residue()]
    since, base, base_residues = -1, list(st), copy.deepcopy(residues)
    # Integers whose sums stay exact have nothing to watch, up to the first other value to enter.
    bound = math.sqrt(2.0 ** 53 / (first + 1))
    exact = integers_within(x[:first], bound) and integers_within(y[:first], bound)
    # From the first removal of a value whose square does not hold, each side's sum of |v|.
    first_powers = False
    watches = [FirstPowerWatch(), FirstPowerWatch()]

    def magnitudes(i):
        for side, values in ((0, x), (1, y)):
            total = 0.0
            for j in range(i - first + 1, i + 1):
                if both(j):
                    total += abs(values[j])
            watches[side].rebuilt(total)

    out = []
    for i in range(length):
        if i >= first:
            k = i - first
            leaving = both(k)
            if leaving:
                st = remove(st, k)
            if both(i):
                st = add(st, i)
            if first_powers:
                for side, values in ((0, x), (1, y)):
                    if leaving:
                        watches[side].magnitude -= abs(values[k])
                    if both(i):
                        watches[side].magnitude += abs(values[i])
            # Pairs beyond the range in the window, the leaving one included.
            held = any(outside(j) for j in range(k, i + 1) if both(j))
            last_held_left = held and outside(k) and not any(outside(j) for j in range(k + 1, i + 1) if both(j))
            if exact:
                if leaving and last_held_left:
                    st, residues = fresh(i), [Residue(), Residue()]
                    since, base, base_residues = i, list(st), copy.deepcopy(residues)
                exact = not both(i) or (integer_within(x[i], bound) and integer_within(y[i], bound))
            elif leaving:
                residues[0].leave(x[k] * x[k])
                residues[1].leave(y[k] * y[k])
                if not first_powers and not (square_holds(x[k]) and square_holds(y[k])):
                    first_powers = True
                    magnitudes(i)
                rebuilt = False
                if held:
                    if last_held_left:
                        st, residues = repaired(i, since, base, base_residues)
                        since, base, base_residues = i, list(st), copy.deepcopy(residues)
                        rebuilt = True
                else:
                    lost_squares = lossy(st, i, residues)
                    lost_first = first_powers and (watches[0].lost(x[k], ratio) | watches[1].lost(y[k], ratio))
                    if lost_squares:
                        st, residues = repaired(i, since, base, base_residues)
                    elif lost_first:
                        # Removals the squares do not see are not replayed: the sums are built afresh.
                        st, residues = fresh(i), [Residue(), Residue()]
                    if lost_squares or lost_first:
                        since, base, base_residues = i, list(st), copy.deepcopy(residues)
                    rebuilt = lost_squares or lost_first
                if rebuilt and first_powers:
                    magnitudes(i)
        elif both(i):
            st = add(st, i)
        n, sx, sy, sxy, sxx, syy = st
        if n < 2:
            out.append(NAN)
        elif not corr:
            out.append((sxy - sx * sy / n) / (n - 1))
        else:
            h = n * sxx - sx * sx
            l = n * syy - sy * sy
            h = 0.0 if h < 0 else h
            l = 0.0 if l < 0 else l
            m = h * l
            if not m > 0:
                out.append(NAN)
                continue
            deviation_x = sqrt(h / ((n - 1) * n))
            deviation_y = sqrt(l / ((n - 1) * n))
            flat = deviation_x <= 2e-5 or deviation_y <= 2e-5
            out.append(NAN if flat else bounded((n * sxy - sx * sy) / root_of_product(h, l)))
    return out


# ---- per-window recomputations ----

def mad(values, window):
    out = []
    for i in range(len(values)):
        w = [v for v in values[start_of(i, window):i + 1] if valid(v)]
        if not w:
            out.append(NAN)
            continue
        total = 0.0
        for v in w:
            total += v
        mean = total / len(w)
        deviation = 0.0
        for v in w:
            deviation += abs(v - mean)
        out.append(deviation / len(w))
    return out


def wma(values, window):
    out = []
    for i in range(len(values)):
        start = start_of(i, window)
        rows = i - start + 1
        weight_total = (rows + 1) * rows * 0.5
        total, k = 0.0, 0
        for d, v in enumerate(values[start:i + 1], start=1):
            if valid(v):
                total += v * (d / weight_total)
                k += 1
        out.append(NAN if k == 0 else total / k)
    return out


def expanding_custom_ema(values):
    out = []
    for i in range(len(values)):
        n = i + 1
        b = 1 - 2 / (n + 1)
        s = float(n) if b == 1 else (1 - math.pow(b, n)) / (1 - b)
        total, any_valid = 0.0, False
        for k in range(i + 1):
            if valid(values[k]):
                total += math.pow(b, i - k) / s * values[k]
                any_valid = True
        out.append(total if any_valid else NAN)
    return out


def ewm_mean(values, alpha):
    p = q = 0.0
    out = []
    for v in values:
        p *= 1 - alpha
        q *= 1 - alpha
        if valid(v):
            p += v
            q += 1
        out.append(p / q if q != 0 else NAN)
    return out


# ---- regression against time ----

def regression_value(kind, m, sx, sxx, sy, sxy, syy, x, v):
    slope = div(m * sxy - sx * sy, m * sxx - sx * sx)
    if kind == "slope":
        return slope
    if kind == "resi":
        return v - (slope * x + (div(sy, m) - div(sx, m) * slope))
    if left_normal_range(syy):
        return NAN
    r = bounded(div(m * sxy - sx * sy, root_of_product(m * sxx - sx * sx, m * syy - sy * sy)))
    return r * r


def regression(values, window, kind):
    out = []
    sx = sxx = sy = sxy = syy = 0.0
    if window == 0:
        nan_rows = 0
        for t, v in enumerate(values):
            x = float(t + 1)
            if valid(v):
                sx, sxx, sy, sxy, syy = sx + x, sxx + x * x, sy + v, sxy + x * v, syy + v * v
            else:
                nan_rows += 1
            out.append(regression_value(kind, float(t + 1 - nan_rows), sx, sxx, sy, sxy, syy, x, v))
        return out
    # The newest row sits at x = window: windows beyond the rows run as the row count.
    window = min(window, len(values))
    ring = [NAN] * window
    count, nan_slots, big_n = 0, window, float(window)
    ratio = loss_ratio(window)
    residue = Residue()
    # Integers whose sums stay exact have nothing to watch, up to the first other value to enter.
    bound = min(2.0 ** 53 / (big_n * (big_n + 1.0)), math.sqrt(2.0 ** 53 / (big_n + 1.0)))
    exact = integers_within(values[:window], bound)
    # From the first removal of a value whose square does not hold, the window's sum of |v|.
    first_powers = False
    watch = FirstPowerWatch()

    def magnitude(row):
        total = 0.0
        for w in values[start_of(row, window):row + 1]:
            total += abs(w) if valid(w) else 0.0
        watch.rebuilt(total)

    for row, v in enumerate(values):
        sxy = sxy - sy
        sxx = (sxx + count) - (sx + sx)
        sx = sx - count
        leaving = NAN
        if len(ring) == window:
            leaving, ring[row % window] = ring[row % window], v
        if valid(leaving):
            count, sy, syy = count - 1, sy - leaving, syy - leaving * leaving
        else:
            nan_slots -= 1
        if valid(v):
            count += 1
            sx, sxx, sy, sxy, syy = sx + big_n, sxx + big_n * big_n, sy + v, sxy + big_n * v, syy + v * v
        else:
            nan_slots += 1
        if first_powers:
            watch.magnitude -= abs(leaving) if valid(leaving) else 0.0
            watch.magnitude += abs(v) if valid(v) else 0.0
        rebuild = last_beyond_left(values, window, row, 2)
        if row >= window and exact:
            exact = not valid(v) or integer_within(v, bound)
        elif valid(leaving):
            if not first_powers and not square_holds(leaving):
                first_powers = True
                magnitude(row)
            measured = residue.leave(leaving * leaving)
            held = any(beyond(w, 2) for w in values[max(0, row - window):row + 1])
            if not held and second_moment_lost(ratio, measured, syy, squared_deviations(sy, syy, count)):
                rebuild = count > 0 or not carried(values, row, measured, lambda w: w * w, ratio)
            rebuild = (first_powers and not held and watch.lost(leaving, ratio)) or rebuild
        if rebuild:
            residue = Residue()
            count, sx, sxx, sy, sxy, syy = 0, 0.0, 0.0, 0.0, 0.0, 0.0
            for w in values[start_of(row, window):row + 1]:
                sxy = sxy - sy
                sxx = (sxx + count) - (sx + sx)
                sx = sx - count
                if valid(w):
                    count += 1
                    sx, sxx, sy, sxy, syy = sx + big_n, sxx + big_n * big_n, sy + w, sxy + big_n * w, syy + w * w
            if first_powers:
                magnitude(row)
        out.append(regression_value(kind, float(window - nan_slots), sx, sxx, sy, sxy, syy, big_n, v))
    return out
