/*
 * Declares the operator that gives, per row, the leading coefficient of the parabola fitted to the
 * window ending there, with a window length fixed at construction.
 */
#pragma once
// Leading coefficient of the least-squares parabola through the window.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>

namespace Lumo::Factor::Extension::Operators {

class Deriv2Operator final : public Core::FactorOperatorBase {
public:
    explicit Deriv2Operator(int32_t window) : window_(window) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    // Rows per fitted window; a value below 3 gives NaN on every row.
    int32_t window_;
};

} // namespace Lumo::Factor::Extension::Operators
