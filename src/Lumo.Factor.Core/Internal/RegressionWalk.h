#pragma once
#include <cstdint>

#include "Lumo.Factor.Core/Internal/RollingOps.h"

namespace Lumo::Factor::Core::Internal {

// The least squares of a series against time over rolling or expanding windows: running sums of
// the regression, whose removals the precision rule weighs (Platform::RunningSumPrecision).
class RegressionWalk {
public:
    // What each row gives: the slope, the square of the correlation, or the residual of the newest row.
    enum class Result { Slope, Rsquare, Resi };

    RegressionWalk() = delete;

    // Writes the rolling regression of every row into out (values.size() values), for
    // 0 < window <= values.size().
    static void RollingInto(RollingOps::Values values, int32_t window, Result kind, double* out) noexcept;

    // Writes the expanding regression of every row into out (values.size() values).
    static void ExpandingInto(RollingOps::Values values, Result kind, double* out) noexcept;
};

} // namespace Lumo::Factor::Core::Internal
