#pragma once
// When a running window sum has lost its precision to a value that left it. Every addition
// and removal made while a value of magnitude L is in the sums rounds by up to about
// 2^-53 × L, and that residue stays once L has left. While L is at most 2^26 times the
// magnitude of what remains (a sum of |v|, v², ... of the window's other values, which
// cannot cancel), the residue is at most about 2^-27 of it per operation, the precision a
// running sum has on ordinary data anyway. Beyond that, the kernels rebuild their state from
// the window's own rows. Header only: the test sits on the removal path of the rolling
// kernels.
namespace Lumo::Platform {

class RunningSumPrecision {
public:
    RunningSumPrecision() = delete;

    // 2^26: the ratio of a leaving value's magnitude to the remaining magnitude from which on
    // the running state is rebuilt.
    static constexpr double LossRatio = 67108864.0;

    // True when taking a term of magnitude `leaving` out of running sums whose remaining
    // terms have the magnitude `remaining` leaves them without precision. A remaining
    // magnitude that is not a number (sums that overflowed and lost the term again) counts as
    // lost; a leaving term of 0 never does.
    static bool LostOnRemoval(double leaving, double remaining) noexcept
    {
        return !(leaving <= LossRatio * remaining);
    }
};

} // namespace Lumo::Platform
