#pragma once
#include <bit>
#include <cmath>
#include <cstddef>
#include <span>

// When a running window sum has lost its precision to values that left it. Every addition
// and removal made while a term of magnitude L is in the sums rounds by up to 2^-53 × L, and
// that residue stays once L has left. Over the 2 × window operations a term spends in the sums
// the roundings add up like a random walk, to about 2^-53 × L × √(2 × window): the state is
// exact to 2^-30 (about 1e-9) of what remains as long as L is at most LossRatio(window) times
// the magnitude of what remains (a sum of |v|, v², ... of the window's other values, which
// cannot cancel). Beyond that, the kernels replay their state from the window's own rows (the
// pair sums of covariance and correlation replay their own history without the value
// instead). A removal is measured by the largest term that left since the sums were last
// replayed (Residue), so that a chain of values each below the ratio times the next, or a +999
// whose -0.999 hides its rounding, is still seen once the window holds only ordinary values.
// Header only: the test sits on the removal path of every rolling kernel.
//
// The replays stay linear in the rows whatever the input: within any span of a window's
// length, the magnitudes of the terms whose removal is found lossy for one sum fall by more
// than the ratio (at least 2^16) from one to the next (each later one was among the remaining
// terms of the one before), and the finite, nonzero magnitudes span less than 2^2098, so at
// most 131 of them fall in the span: at most 131 window lengths of replay per window length
// of rows and watched sum. For a second moment a loss says less of the terms that remain:
// that their squares sum below the measured one and that they lie within 2^-8 of its
// magnitude from their mean. Take the losses within a window's length of rows: the value a
// loss measures left since the loss before it, so it was in the window of every earlier loss,
// and each loss but the last two shares with every earlier one at least the two values the
// next two losses measure. So either the earlier window's mean is below 2^-5 of its measured
// magnitude, and the later measured one below 2^-4 of it, or two shared values near that mean
// would outweigh the later measured square: the measured magnitudes fall by 2^4 from loss to
// loss but for the last two. Magnitudes whose squares are finite and nonzero span less than
// 2^1050: at most about 265 window lengths of replay per window length of rows.
namespace Lumo::Platform {

class RunningSumPrecision {
public:
    // The rule for the sums of a window of `window` rows (0: expanding, nothing leaves).
    explicit constexpr RunningSumPrecision(std::size_t window) noexcept
        : ratio_(LossRatio(window)), share_(1.0 / ratio_)
    {
    }

    // The ratio of a measured term to the remaining magnitude beyond which the state is
    // replayed: 2^23 / √(2 × window) as a power of two at or below it, so that a term at the
    // ratio leaves about 2^-30 of what remains; at least 2^16 (windows beyond 8,192 rows, whose
    // own sums round by more than that anyway), which keeps the replays linear.
    static constexpr double LossRatio(std::size_t window) noexcept
    {
        if (window < 2) {
            return 0x1p22;
        }
        // The least e with 4^e >= 2 × window: 2^e >= √(2 × window).
        const auto exponent = (std::bit_width(2 * window - 1) + 1) / 2;
        return exponent >= 7 ? 0x1p16 : 0x1p23 / static_cast<double>(std::size_t{1} << exponent);
    }

    double Ratio() const noexcept { return ratio_; }

    // True when taking out a term measured as `measured` (Residue::Measure) from running sums
    // whose remaining terms have the magnitude `remaining` leaves them without precision. A
    // remaining magnitude that is not a number (sums that overflowed and lost the term again)
    // or below 0 (a residue below the sums' own rounding) counts as lost, whatever leaves;
    // otherwise a measured term of 0 never does.
    bool LostOnRemoval(double measured, double remaining) const noexcept { return !(measured <= ratio_ * remaining); }

    // The remaining magnitude of the running sums behind a second moment (a variance,
    // covariance, correlation or regression), for LostOnRemoval of the leaving value's square:
    // the remaining values' sum of squared deviations from their mean, plus 1 / ratio of their
    // sum of squares. A value far from the window's level takes the spread's digits long before
    // it outweighs the squares themselves (a sentinel of 1e8 among prices near 1e4 that move by
    // 10: about 2^-53 × 1e16 per operation against squared deviations of 2,000), while the
    // share of the squares keeps a window that is flat but for rounding from being replayed
    // when an ordinary value leaves it (the last move before a halted stretch). Negative
    // deviations (a spread below the sums' rounding) count as 0; NaN stays NaN. The remaining
    // magnitude is at least 1 / ratio of the squares, so a leaving square at most the remaining
    // squares is never lossy (SecondMomentRemovalLost). The ratio is a power of two: its inverse
    // times the squares is their quotient by it, to the bit, without a division.
    double SecondMomentMagnitude(double squaredDeviations, double squares) const noexcept
    {
        const double spread = squaredDeviations < 0.0 ? 0.0 : squaredDeviations;
        return spread + squares * share_;
    }

    // LostOnRemoval(measured, SecondMomentMagnitude(squaredDeviations, squares)), never when the
    // measured square is at most the remaining squares. Without a branch, for walks that ask it on
    // every removal; a kernel whose sums may hold a value beyond the range asks its count first:
    // such sums may be non-finite and find every removal lost.
    bool SecondMomentRemovalLost(double measured, double squaredDeviations, double squares) const noexcept
    {
        return !(measured <= squares) & LostOnRemoval(measured, SecondMomentMagnitude(squaredDeviations, squares));
    }

    // LostOnRemoval(measured, SecondMomentMagnitude(squaredDeviations, squares)) without the
    // division, for walks that test every row: the ratio times the spread, plus the squares.
    // The ratio is a power of two, so the two differ only where squares / ratio is subnormal.
    bool SecondMomentLost(double measured, double squaredDeviations, double squares) const noexcept
    {
        const double spread = squaredDeviations < 0.0 ? 0.0 : squaredDeviations;
        return !(measured <= ratio_ * spread + squares);
    }

    // What removals leave in running sums: the rounding of a removed term stays after it has
    // left, and a later window may hold far less than the one the term was measured against (a
    // return of +999 leaves while the -0.999 after it is still in the window; once that leaves
    // too, returns near 1e-3 remain, against which the first one's rounding is lost; or 1e15,
    // 1e8 and values near 1, each below the ratio times the next; or values halving from 2^20
    // to 1, each within a few times what remained when it left, then values near 1e-3). So a
    // removal is measured by the largest term that left since the sums were last replayed,
    // never forgotten before: the rounding it left is there until then. Ordinary data pay one
    // maximum a row: their largest term stays far below the ratio times what any later window
    // holds, so the measure decides nothing there.
    class Residue {
    public:
        // Takes in the term leaving the sums: the largest term that left since they were last
        // replayed, which the removal is measured by. A NaN is not taken in.
        double Leave(double term) noexcept
        {
            largest_ = term > largest_ ? term : largest_;
            return largest_;
        }

        double Largest() const noexcept { return largest_; }

        void Rebuilt() noexcept { largest_ = 0.0; }

    private:
        double largest_ = 0.0;
    };

    // The state that step(state, row) reaches from `state` over rows first .. end - 1, in row
    // order. A kernel's rebuilt state is exactly the state its walk's own steps reach over the
    // window's rows from an empty one, so every kernel replays its rows through this one loop,
    // the step carrying whatever else the kernel tracks on the way. Always inlined, so that the
    // replayed sums stay in registers and a walk built for two instruction sets runs the steps in
    // its own (Platform/InstructionSetClones.h); replayed in a local that is returned, which an
    // out-of-line rebuild builds in place: a parameter returned is copied at the end, and GCC's
    // vectoriser then packs the sums into vectors that the loop carries (variance rebuilds a
    // third slower).
    template <class State, class Row, class Step>
    [[gnu::always_inline]] static State Replayed(const State& from, Row first, Row end, Step&& step) noexcept
    {
        State state = from;
        for (Row row = first; row < end; ++row) {
            step(state, row);
        }
        return state;
    }

    // Whether a kernel counts the infinities apart from its sums (they then pass the look below)
    // or adds them in (a compensated sum, which an infinity leaves NaN: they do not).
    enum class Infinities { Apart, Summed };

    // True when every value but NaN (and the infinities counted apart) is an integer of
    // magnitude at most `bound` (at most 2^52): a running sum of up to 2^53 / bound of them, its
    // removals included, is then exact and the rule has nothing to find. Stops at the first block
    // holding another value, so that series of fractions (returns, prices with decimals) pay for
    // a few rows.
    static bool IntegersWithin(std::span<const double> values, double bound,
                               Infinities infinities = Infinities::Apart) noexcept;

    // True when v is an integer of magnitude at most `bound` (at most 2^52), without a branch or
    // a call, for walks that check each value as it enters: |v| + 2^52 rounds to an integer,
    // from which 2^52 taken back gives |v| only when it was one.
    static bool IntegerWithin(double v, double bound) noexcept
    {
        const double magnitude = std::fabs(v);
        return (magnitude <= bound) & ((magnitude + 0x1p52) - 0x1p52 == magnitude);
    }

    // The offset of the first value that is not 0 and whose square is below the normal doubles
    // (it tells a second moment's rule nothing of what its removal leaves), or values.size(). NaN
    // is none. A vector look, for walks that check where such values are before they walk.
    static std::size_t FirstUnderflowingSquare(std::span<const double> values) noexcept;

    // The offset of the first NaN, or values.size(): the same vector look, for walks that take a
    // simpler step where no NaN enters their window.
    static std::size_t FirstNaN(std::span<const double> values) noexcept;

    // The largest magnitude of a value whose `power`-th powers (power 1 to 4) a running sum
    // over a window of up to 2^31 rows holds without overflow: 2^floor(991 / power). Beyond
    // it a sum may become infinite or NaN and stay so; a kernel counts such values (and the
    // infinities) in its window, gives the rows its overflowing sums give while it holds one
    // and repairs its state when the last one leaves.
    static constexpr double RangeOfPower(int power) noexcept
    {
        constexpr double limits[] = {0x1p991, 0x1p495, 0x1p330, 0x1p247};
        return limits[power - 1];
    }

private:
    double ratio_;
    double share_;
};

} // namespace Lumo::Platform
