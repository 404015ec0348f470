#pragma once
#include <cstdint>

#include "Lumo.Factor.Core/Internal/RollingOps.h"

namespace Lumo::Factor::Core::Internal {

// The covariance and correlation of two series over rolling or expanding windows: running sums of
// their valid pairs, whose removals the precision rule weighs (Platform::RunningSumPrecision).
class PairWalk {
public:
    PairWalk() = delete;

    // Writes the covariance (corr: the correlation) of every row into out (x.size() values), for
    // series of one length and a window of `window` rows (0: expanding, nothing leaves; not below).
    static void Into(RollingOps::Values x, RollingOps::Values y, int32_t window, bool corr, double* out) noexcept;
};

} // namespace Lumo::Factor::Core::Internal
