/*
 * Configures the operator whose output row is the change in the rolling q-quantile since the
 * previous row. The window length and q are fixed at construction.
 */
#pragma once
// Change of the rolling linear q-quantile from the previous row.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>

namespace Lumo::Factor::Extension::Operators {

class QuantileDiffOperator final : public Core::FactorOperatorBase {
public:
    QuantileDiffOperator(int32_t window, double q) : window_(window), q_(q) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t window_;
    // Passed unchanged to QuantileFromSortedBuffer for every window.
    double q_;
};

} // namespace Lumo::Factor::Extension::Operators
