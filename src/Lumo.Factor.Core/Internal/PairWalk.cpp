#include "Lumo.Factor.Core/Internal/PairWalk.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "Lumo.Factor.Core/Internal/ClearedBlockWalk.h"
#include "Lumo.Factor.Core/Internal/RollingWalk.h"
#include "Platform/CorrelationMath.h"
#include "Platform/RunningSumPrecision.h"

namespace Lumo::Factor::Core::Internal {

using Platform::RunningSumPrecision;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Running sums over the valid pairs of two series. Covariance keeps the sums of squares
// too, for the precision rule.
struct PairSums {
    int64_t Count = 0;
    double Sx = 0.0;
    double Sy = 0.0;
    double Sxy = 0.0;
    double Sxx = 0.0;
    double Syy = 0.0;

    // Squares: false where nothing reads the sums of squares (the covariance of series whose
    // sums are exact, which no rule watches).
    template <bool Squares = true>
    void Add(double x, double y) noexcept
    {
        ++Count;
        Sx += x;
        Sy += y;
        Sxy += x * y;
        if constexpr (Squares) {
            Sxx += x * x;
            Syy += y * y;
        }
    }

    // Takes out the pair (x, y) whose squares are xx and yy: the walks measure the removal by them.
    template <bool Squares = true>
    void Remove(double x, double y, double xx, double yy) noexcept
    {
        --Count;
        Sx -= x;
        Sy -= y;
        Sxy -= x * y;
        if constexpr (Squares) {
            Sxx -= xx;
            Syy -= yy;
        }
    }
};

double CovOf(const PairSums& s) noexcept
{
    if (s.Count < 2) {
        return NaN;
    }
    double n = static_cast<double>(s.Count);
    return (s.Sxy - s.Sx * s.Sy / n) / (n - 1);
}

double CorrOf(const PairSums& s) noexcept
{
    if (s.Count < 2) {
        return NaN;
    }
    double n = static_cast<double>(s.Count);
    double h = n * s.Sxx - s.Sx * s.Sx;
    double l = n * s.Syy - s.Sy * s.Sy;
    if (h < 0) {
        h = 0;
    }
    if (l < 0) {
        l = 0;
    }
    double m = h * l;
    if (!(m > 0)) {
        return NaN;
    }
    double sx = std::sqrt(h / ((n - 1) * n));
    double sy = std::sqrt(l / ((n - 1) * n));
    if (sx <= 2e-5 || sy <= 2e-5) {
        return NaN;
    }
    // h × l can overflow while h and l are finite (data near 1e78 and beyond): the roots are
    // then taken apart. Where h or l itself overflows (data beyond about 1e150, or sooner in a
    // long expanding window) no correlation is to be had: NaN.
    const double root = Platform::CorrelationMath::RootOfProduct(h, l);
    return Platform::CorrelationMath::Bounded((n * s.Sxy - s.Sx * s.Sy) / root);
}

bool BothValid(double x, double y) noexcept
{
    return !std::isnan(x) && !std::isnan(y);
}

// True when either value of a pair is beyond what the pair sums hold.
bool PairBeyondRange(double x, double y) noexcept
{
    constexpr double range = RunningSumPrecision::RangeOfPower(2);
    return std::fabs(x) > range || std::fabs(y) > range;
}

// The sums of the valid pairs of rows start..end, added in order.
[[gnu::noinline]] PairSums RebuildPairSums(RollingOps::Values x, RollingOps::Values y, std::size_t start,
                                           std::size_t end) noexcept
{
    return RunningSumPrecision::Replayed(PairSums{}, start, end + 1, [&](PairSums& sums, std::size_t j) {
        if (BothValid(x[j], y[j])) {
            sums.Add(x[j], y[j]);
        }
    });
}

// The residues of the two sides' sums (RunningSumPrecision::Residue): each side's removal is
// measured by the largest square that left it since the sums were built.
class PairResidues {
public:
    PairResidues() noexcept = default;

    // Residues whose measures are measuredX and measuredY.
    PairResidues(double measuredX, double measuredY) noexcept
    {
        x_.Leave(measuredX);
        y_.Leave(measuredY);
    }

    // Takes in the squares of the pair leaving.
    void Leave(double xx, double yy) noexcept
    {
        x_.Leave(xx);
        y_.Leave(yy);
    }

    double MeasuredX() const noexcept { return x_.Largest(); }
    double MeasuredY() const noexcept { return y_.Largest(); }

    // After Leave: true when the removal of the pair (x, y), whose squares are xx and yy, from
    // sums (Sx, Sxx, Sy, Syy) whose count has the inverse `inverse` is clearly not lost on either
    // side (RemovalClear). The sums' values, not the sums, so that the walks keep theirs in
    // registers whatever the compiler inlines.
    bool Clear(const RunningSumPrecision& rule, double sx, double sxx, double sy, double syy, double x, double y,
               double xx, double yy, double inverse) const noexcept
    {
        return RemovalClear(rule, x_.Largest(), x, xx, sx, sxx, inverse)
            & RemovalClear(rule, y_.Largest(), y, yy, sy, syy, inverse);
    }

    // After Leave: true when either side's removal took the precision of its sums. Out of line,
    // the sums taken by value, so that the walks keep theirs in registers.
    [[gnu::noinline]] bool Lost(const RunningSumPrecision& rule, PairSums sums) const noexcept
    {
        return rule.SecondMomentRemovalLost(x_.Largest(), SquaredDeviations(sums.Sx, sums.Sxx, sums.Count), sums.Sxx)
            | rule.SecondMomentRemovalLost(y_.Largest(), SquaredDeviations(sums.Sy, sums.Syy, sums.Count), sums.Syy);
    }

private:
    RunningSumPrecision::Residue x_;
    RunningSumPrecision::Residue y_;
};

// True when a window left without any valid pair keeps its sums' residue after a removal
// measured by the squares measuredX and measuredY: the sums are never reset, unless the next
// valid pair to enter after row `end` is itself too small to carry it.
bool ResidueCarried(const RunningSumPrecision& rule, RollingOps::Values x, RollingOps::Values y, std::size_t end,
                    double measuredX, double measuredY) noexcept
{
    std::size_t next = NextRow(end + 1, x.size(), [&](std::size_t j) { return BothValid(x[j], y[j]); });
    return next == x.size()
        || !(rule.LostOnRemoval(measuredX, x[next] * x[next]) || rule.LostOnRemoval(measuredY, y[next] * y[next]));
}

// The pair sums and their residues after the update of row `Row` (-1: before the first row),
// kept for a repair to replay the walk from.
struct PairCheckpoint {
    std::ptrdiff_t Row = -1;
    PairSums Sums;
    PairResidues Residues;
};

// The two records a repair replays from, one every window + 1 rows, alternating.
struct PairRecords {
    PairCheckpoint Kept[2];
    // Indexes the later record.
    int Newest = 0;
    // The row of the next record.
    std::size_t Next = 0;

    // Records the state after row `row`.
    void Take(std::size_t row, const PairSums& sums, const PairResidues& residues, std::size_t window) noexcept
    {
        Newest ^= 1;
        Kept[Newest] = PairCheckpoint{static_cast<std::ptrdiff_t>(row), sums, residues};
        Next = row + window + 1;
    }

    void Reset(const PairCheckpoint& state) noexcept { Kept[0] = Kept[1] = state; }
};

// The sums and residues at row `end` of a rolling walk whose pair of row `culprit` left and took
// the sums' precision with it. The walk is replayed from a recorded state before the culprit
// entered, leaving out the culprit and every pair beyond the range: the sums are then what they
// would hold had those pairs been missing, the rounding of every other pair kept (the sums are
// never reset), and so are the residues, so that a residue of an earlier pair still finds the
// replay lossy. The correlation's cancellation would magnify the difference between such a
// long-run state and sums built afresh from the window to far more than the rounding of one
// pair. Without a recorded state before the culprit, or when the replay meets another lossy
// removal, the sums are built afresh from the window's rows.
[[gnu::noinline]] PairCheckpoint RepairPairSums(const RunningSumPrecision& rule, RollingOps::Values x,
                                                RollingOps::Values y, std::size_t window,
                                                const PairCheckpoint& older, const PairCheckpoint& newer,
                                                std::size_t culprit, std::size_t end) noexcept
{
    auto before = static_cast<std::ptrdiff_t>(culprit);
    const PairCheckpoint* from = newer.Row < before ? &newer : (older.Row < before ? &older : nullptr);
    auto at = static_cast<std::ptrdiff_t>(end);
    if (from != nullptr) {
        auto kept = [&](std::size_t row) {
            return row != culprit && BothValid(x[row], y[row]) && !PairBeyondRange(x[row], y[row]);
        };
        PairSums sums = from->Sums;
        PairResidues residues = from->Residues;
        bool lossy = false;
        for (auto row = static_cast<std::size_t>(from->Row + 1); row <= end && !lossy; ++row) {
            bool leaving = row >= window && kept(row - window);
            double leavingX = leaving ? x[row - window] : 0.0;
            double leavingY = leaving ? y[row - window] : 0.0;
            double xx = leavingX * leavingX;
            double yy = leavingY * leavingY;
            if (leaving) {
                sums.Remove(leavingX, leavingY, xx, yy);
            }
            if (kept(row)) {
                sums.Add(x[row], y[row]);
            }
            if (leaving) {
                residues.Leave(xx, yy);
                lossy = residues.Lost(rule, sums)
                    && (sums.Count > 0
                        || !ResidueCarried(rule, x, y, row, residues.MeasuredX(), residues.MeasuredY()));
            }
        }
        if (!lossy) {
            return PairCheckpoint{at, sums, residues};
        }
    }
    return PairCheckpoint{at, RebuildPairSums(x, y, end + 1 - window, end), PairResidues{}};
}

// Both sides of a pair, one lane each: GCC's vector extensions build two-lane operations from
// them in either instruction set, and each lane rounds as the scalar operation does.
using PairLanes = double __attribute__((vector_size(16)));

// The pair walk over rows from .. to - 1 of a rolling window of `window` rows from `sums` and
// `residues`, each row's result into out and the records due over the rows taken, as the walk that
// weighs every removal by the precision rule gives them where the rule finds nothing at any of
// them. Where it is so, the sums and residues after the rows and how it was shown; else None, and
// nothing of the rows holds. It is so when no value beyond the range enters and, for each side,
// the largest square measured over the rows is at most the least of the remaining squares (the
// rule's first test, on the same sums to the bit), or, with the Rows test, the least remaining
// magnitude that SecondMomentRemovalLost weighs the removals against (the ratio times the squared
// deviations, plus the squares; squares alone below 2^-900), taken with a margin of 2^-20 beyond
// the few roundings by which forming the deviations with the inverse of the count rather than the
// division differs. The caller leaves the rows where a value whose square underflows leaves to the
// rule (UnderflowingRows). Without a branch for the rule, both sides in the lanes of one vector and
// the sums in registers: ordinary data pass on nearly every block of rows, whose removals then
// cost a few operations each.
template <bool Corr, ClearanceTest Test>
LUMO_ALIGNED_LOOPS Clearance ClearedPairRows(const RunningSumPrecision& rule, RollingOps::Values x,
                                             RollingOps::Values y, std::size_t window, std::size_t from,
                                             std::size_t to, PairSums& sums, PairResidues& residues,
                                             PairRecords& records, double* out) noexcept
{
    const PairLanes zero = {0.0, 0.0};
    const PairLanes infinity = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    const PairLanes ratio = {rule.Ratio(), rule.Ratio()};
    PairLanes sum = {sums.Sx, sums.Sy};
    PairLanes squares = {sums.Sxx, sums.Syy};
    double products = sums.Sxy;
    int64_t count = sums.Count;
    PairLanes measured = {residues.MeasuredX(), residues.MeasuredY()};
    PairLanes least = infinity;
    PairLanes entering = zero;
    PairLanes fewest = infinity;
    double inverse = InverseCount(count);
    auto pairSums = [&]() { return PairSums{count, sum[0], sum[1], products, squares[0], squares[1]}; };
    for (std::size_t i = from; i < to; ++i) {
        const PairLanes leaving = {x[i - window], y[i - window]};
        const bool left = BothValid(leaving[0], leaving[1]);
        if (left) {
            const PairLanes square = leaving * leaving;
            --count;
            sum -= leaving;
            products -= leaving[0] * leaving[1];
            squares -= square;
            measured = square > measured ? square : measured;
        }
        const PairLanes value = {x[i], y[i]};
        const bool entered = BothValid(value[0], value[1]);
        if (entered) {
            const PairLanes square = value * value;
            ++count;
            sum += value;
            products += value[0] * value[1];
            squares += square;
            entering = square > entering ? square : entering;
        }
        // The inverse changes only where a NaN enters or leaves.
        if (left != entered) [[unlikely]] {
            inverse = InverseCount(count);
        }
        // Taken at every row, a removal or not: a lower bound taken more often only bounds lower.
        if constexpr (Test == ClearanceTest::Rows) {
            const PairLanes spread = squares - sum * (sum * inverse);
            const PairLanes remaining = ratio * (spread > 0.0 ? spread : zero) + squares;
            least = remaining < least ? remaining : least;
        }
        fewest = squares < fewest ? squares : fewest;
        const PairSums row = pairSums();
        out[i] = Corr ? CorrOf(row) : CovOf(row);
        if (i == records.Next) [[unlikely]] {
            records.Take(i, row, PairResidues(measured[0], measured[1]), window);
        }
    }
    constexpr double range = RunningSumPrecision::RangeOfPower(2);
    // NaN (sums that lost every digit) fails the comparisons. Rounding is monotonic: the least
    // bound times the margin is the least of the bounds times it.
    // The squares are the rule's own, to the bit: at most them needs no margin. Rounding is
    // monotonic: the least bound times the margin is the least of the bounds times it.
    static_assert(Test == ClearanceTest::Squares || Test == ClearanceTest::Rows);
    const auto within = entering <= range * range;
    const auto bySquares = within & (measured <= fewest);
    const auto byRows = Test == ClearanceTest::Rows
        ? bySquares | (within & (fewest > 0x1p-900) & (measured <= least * (1.0 - 0x1p-20)))
        : bySquares;
    const Clearance clearance = (bySquares[0] & bySquares[1]) != 0 ? Clearance::BySquares
        : (byRows[0] & byRows[1]) != 0                             ? Clearance::ByRows
                                                                   : Clearance::None;
    if (clearance != Clearance::None) {
        sums = pairSums();
        residues = PairResidues(measured[0], measured[1]);
    }
    return clearance;
}

// The pair walk from row `from` of a rolling window of `window` rows while every value that
// entered is an integer whose sums stay exact (RunningSumPrecision::IntegersWithin, the values
// of the first window looked at at once): there is nothing to watch, and the covariance leaves out
// the sums of squares. Returns the row after the last one walked, whose value is another: the
// covariance's squares are then summed from the window. The sums passed by reference and kept in
// locals, so that they stay in registers.
template <bool Corr>
LUMO_ALIGNED_LOOPS std::size_t IntegerPairRows(RollingOps::Values x, RollingOps::Values y, std::size_t window,
                                               std::size_t from, PairSums& sums, BeyondRangeCount& beyond,
                                               PairRecords& records, double* out) noexcept
{
    const std::size_t n = x.size();
    const double exact = std::sqrt(0x1p53 / static_cast<double>(window + 1));
    if (from >= n || !RunningSumPrecision::IntegersWithin(x.first(window), exact)
        || !RunningSumPrecision::IntegersWithin(y.first(window), exact)) {
        return from;
    }
    PairSums s = sums;
    BeyondRangeCount b = beyond;
    std::size_t i = from;
    for (; i < n; ++i) {
        double leavingX = x[i - window];
        double leavingY = y[i - window];
        bool leaving = BothValid(leavingX, leavingY);
        if (leaving) {
            s.Remove<Corr>(leavingX, leavingY, leavingX * leavingX, leavingY * leavingY);
        }
        bool integers = true;
        if (BothValid(x[i], y[i])) {
            s.Add<Corr>(x[i], y[i]);
            b.Enter(PairBeyondRange(x[i], y[i]));
            integers =
                RunningSumPrecision::IntegerWithin(x[i], exact) & RunningSumPrecision::IntegerWithin(y[i], exact);
        }
        if (leaving && b.Any() && b.Leave(PairBeyondRange(leavingX, leavingY))) [[unlikely]] {
            s = RebuildPairSums(x, y, i + 1 - window, i);
            records.Reset(PairCheckpoint{static_cast<std::ptrdiff_t>(i), s, PairResidues{}});
        }
        out[i] = Corr ? CorrOf(s) : CovOf(s);
        if (!integers) [[unlikely]] {
            if constexpr (!Corr) {
                // The window's squares, exact but for the last one, as running sums hold them.
                const PairSums squares = RebuildPairSums(x, y, i + 1 - window, i);
                s.Sxx = squares.Sxx;
                s.Syy = squares.Syy;
            }
            ++i;
            break;
        }
    }
    sums = s;
    beyond = b;
    return i;
}

// Writes the covariance or correlation of every row into out (x.size() values). The pair leaving a
// rolling window is read from the inputs, `window` rows back; the rows before the first removal
// (all rows when expanding) are a loop of their own, and so are the rows while every value that
// entered is an integer whose sums stay exact (IntegerPairRows). From the first other value on,
// both keep the sums of squares, which give the precision rule each side's remaining spread and
// squares. Blocks of rows are walked first as if the rule found nothing (ClearedPairRows), which
// ordinary data pass; elsewhere the rule weighs each removal, testing first without a call or a
// division (RemovalClear); from the first removal of a value whose square underflows, each side's
// sum of |v| runs beside the sums for the first-power rule. Every window + 1 rows the sums are
// recorded (two records kept, none while a pair beyond the range is in the window), so that a
// repair finds one from before its culprit entered.
template <bool Corr>
LUMO_SCALAR_SIDES void PairWalkInto(RollingOps::Values x, RollingOps::Values y, int32_t window, double* out) noexcept
{
    std::size_t n = x.size();
    std::size_t first = window == 0 ? n : std::min(static_cast<std::size_t>(window), n);
    PairSums sums;
    BeyondRangeCount beyond;
    auto enter = [&](std::size_t i) {
        if (BothValid(x[i], y[i])) {
            sums.Add(x[i], y[i]);
            beyond.Enter(PairBeyondRange(x[i], y[i]));
        }
    };
    auto result = [&]() { return Corr ? CorrOf(sums) : CovOf(sums); };
    for (std::size_t i = 0; i < first; ++i) {
        enter(i);
        out[i] = result();
    }
    PairRecords records;
    std::size_t i = IntegerPairRows<Corr>(x, y, first, first, sums, beyond, records, out);
    const RunningSumPrecision rule(first);
    PairResidues residues;
    auto repaired = [&](std::size_t row) {
        records.Reset(RepairPairSums(rule, x, y, first, records.Kept[records.Newest ^ 1],
                                     records.Kept[records.Newest], row - first, row));
        residues = records.Kept[0].Residues;
        return records.Kept[0].Sums;
    };
    bool firstPowers = false;
    FirstPowerWatch watchX;
    FirstPowerWatch watchY;
    // Each side's sum of |v| over the window's valid pairs, after a repair.
    auto magnitudes = [&](std::size_t row) {
        using Watches = std::pair<FirstPowerWatch, FirstPowerWatch>;
        std::tie(watchX, watchY) =
            RunningSumPrecision::Replayed(Watches{}, row + 1 - first, row + 1, [&](Watches& watches, std::size_t j) {
                if (BothValid(x[j], y[j])) {
                    watches.first.Add(x[j]);
                    watches.second.Add(y[j]);
                }
            });
    };
    int64_t inverseOf = -1;
    double inverse = NaN;
    records.Next = i;
    // Row i with the rule asked at its removal.
    auto weighed = [&](std::size_t i) __attribute__((always_inline)) {
        double leavingX = x[i - first];
        double leavingY = y[i - first];
        bool leaving = BothValid(leavingX, leavingY);
        double xx = leavingX * leavingX;
        double yy = leavingY * leavingY;
        if (leaving) {
            sums.Remove(leavingX, leavingY, xx, yy);
        }
        enter(i);
        if (firstPowers) [[unlikely]] {
            if (leaving) {
                watchX.Remove(leavingX);
                watchY.Remove(leavingY);
            }
            if (BothValid(x[i], y[i])) {
                watchX.Add(x[i]);
                watchY.Add(y[i]);
            }
        }
        if (leaving) {
            residues.Leave(xx, yy);
            // The inverse changes only where a NaN enters or leaves.
            if (sums.Count != inverseOf) [[unlikely]] {
                inverseOf = sums.Count;
                inverse = InverseCount(inverseOf);
            }
            const bool clear = !beyond.Any() & !firstPowers
                & residues.Clear(rule, sums.Sx, sums.Sxx, sums.Sy, sums.Syy, leavingX, leavingY, xx, yy, inverse);
            if (!clear) [[unlikely]] {
                if (!firstPowers && !(SquareHolds(leavingX, xx) && SquareHolds(leavingY, yy))) {
                    firstPowers = true;
                    magnitudes(i);
                }
                bool rebuilt = false;
                if (beyond.Any()) {
                    if (beyond.Leave(PairBeyondRange(leavingX, leavingY))) {
                        sums = repaired(i);
                        rebuilt = true;
                    }
                } else {
                    const bool lost = residues.Lost(rule, sums)
                        && (sums.Count > 0
                            || !ResidueCarried(rule, x, y, i, residues.MeasuredX(), residues.MeasuredY()));
                    // Both sides' first powers are weighed, whatever the other side finds.
                    const bool lostFirst =
                        firstPowers && (watchX.Lost(rule, leavingX) | watchY.Lost(rule, leavingY));
                    if (lost) {
                        sums = repaired(i);
                    } else if (lostFirst) {
                        // Removals the squares do not see are not replayed: the sums are built afresh.
                        sums = RebuildPairSums(x, y, i + 1 - first, i);
                        residues = PairResidues{};
                        records.Reset(PairCheckpoint{static_cast<std::ptrdiff_t>(i), sums, residues});
                    }
                    rebuilt = lost || lostFirst;
                }
                if (rebuilt && firstPowers) {
                    magnitudes(i);
                }
            }
        }
        if (i == records.Next) [[unlikely]] {
            if (beyond.Any()) {
                records.Next += first + 1;
            } else {
                records.Take(i, sums, residues, first);
            }
        }
        out[i] = result();
    };
    UnderflowingRows underflowingX(x);
    UnderflowingRows underflowingY(y);
    // Both sides' deviations in the lanes of one vector cost little more than the Block test would.
    ClearanceChoice<false> clearanceChoice;
    WalkClearedBlocks(
        i, n, [&]() { return first >= 2 && !beyond.Any() && !firstPowers; },
        [&](std::size_t from, std::size_t to) {
            if (!(underflowingX.NoneIn(from - first, to - first)
                  && underflowingY.NoneIn(from - first, to - first))) {
                return false;
            }
            return clearanceChoice.Cleared([&](auto test) {
                const PairRecords kept = records;
                const Clearance clearance = ClearedPairRows<Corr, decltype(test)::value>(
                    rule, x, y, first, from, to, sums, residues, records, out);
                if (clearance == Clearance::None) {
                    records = kept;
                }
                return clearance;
            });
        },
        [&](std::size_t from, std::size_t to) __attribute__((always_inline)) {
            for (std::size_t row = from; row < to; ++row) {
                weighed(row);
            }
        });
}

} // namespace

void PairWalk::Into(RollingOps::Values x, RollingOps::Values y, int32_t window, bool corr, double* out) noexcept
{
    if (corr) {
        PairWalkInto<true>(x, y, window, out);
    } else {
        PairWalkInto<false>(x, y, window, out);
    }
}

} // namespace Lumo::Factor::Core::Internal
