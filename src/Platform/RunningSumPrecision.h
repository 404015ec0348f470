#pragma once
// When a running window sum has lost its precision to a value that left it. Every addition
// and removal made while a value of magnitude L is in the sums rounds by up to about
// 2^-53 × L, and that residue stays once L has left. While L is at most 2^26 times the
// magnitude of what remains (a sum of |v|, v², ... of the window's other values, which
// cannot cancel), the residue is at most about 2^-27 of it per operation, the precision a
// running sum has on ordinary data anyway. Beyond that, the kernels rebuild their state from
// the window's own rows (the pair sums of covariance and correlation replay their own history
// without the value instead). Header only: the test sits on the removal path of the rolling
// kernels.
//
// The rebuilds stay linear in the rows whatever the input. Take the removals found lossy for
// one sum within any span of a window's length: each later value was among the remaining
// values of each earlier one. Against a remaining magnitude (sums of |v|, |v|³, v⁴), their
// terms fall by more than 2^26 from one to the next, and the finite, nonzero magnitudes span
// less than 2^2098, so at most 81 of them fall in the span. Against a second moment's
// (SecondMomentMagnitude), with leaving values L1, L2, ...: Lj² exceeds the remaining squares,
// and every remaining value lies within 2^-13 |Lj| of the remaining mean m. Where three more
// follow in the span, L(j+1)² > L(j+2)² + L(j+3)² with all three within 2^-13 |Lj| of m
// bounds |m| below 5.83 × 2^-13 |Lj|, so |L(j+1)| < 2^-10.2 |Lj|; the leaving values whose
// squares are nonzero and within the range span less than 2^1033, so at most 104 fall in the
// span. Hence at most 81 (sums of powers) or 104 (second moments) window lengths of rebuilding
// per window length of rows and watched sum.
namespace Lumo::Platform {

class RunningSumPrecision {
public:
    RunningSumPrecision() = delete;

    // 2^26: the ratio of a leaving value's magnitude to the remaining magnitude from which on
    // the running state is rebuilt.
    static constexpr double LossRatio = 67108864.0;

    // True when taking a term of magnitude `leaving` out of running sums whose remaining
    // terms have the magnitude `remaining` leaves them without precision. A remaining
    // magnitude that is not a number (sums that overflowed and lost the term again) or below
    // 0 (a residue below the sums' own rounding) counts as lost, whatever leaves; otherwise a
    // leaving term of 0 never does.
    static bool LostOnRemoval(double leaving, double remaining) noexcept
    {
        return !(leaving <= LossRatio * remaining);
    }

    // The remaining magnitude of the running sums behind a second moment (a variance,
    // covariance, correlation or regression), for LostOnRemoval of the leaving value's square:
    // the remaining values' sum of squared deviations from their mean, plus 2^-26 of their sum
    // of squares. A value far from the window's level takes the spread's digits long before it
    // outweighs the squares themselves (a sentinel of 1e8 among prices near 1e4 that move by
    // 10: about 2^-53 × 1e16 per operation against squared deviations of 2,000), while the
    // share of the squares keeps a window that is flat but for rounding from being rebuilt when
    // an ordinary value leaves it (the last move before a halted stretch). Negative deviations
    // (a spread below the sums' rounding) count as 0; NaN stays NaN. The remaining magnitude
    // is at least 2^-26 of the squares, so a leaving square at most the remaining squares is
    // never lossy: kernels test that first and compute the deviations only past it.
    static double SecondMomentMagnitude(double squaredDeviations, double squares) noexcept
    {
        const double spread = squaredDeviations < 0.0 ? 0.0 : squaredDeviations;
        return spread + squares / LossRatio;
    }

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
};

} // namespace Lumo::Platform
