/*
 * Configures the rolling max-minus-min operator with a window length fixed at construction.
 * GetExtendedWindowSize turns that length into window_ - 1 extra rows to the left, the earlier
 * rows that a window ending at the current row reaches.
 */
#pragma once
// Window maximum minus window minimum, from two monotonic deques.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>

namespace Lumo::Factor::Extension::Operators {

class RollingGapOperator final : public Core::FactorOperatorBase {
public:
    explicit RollingGapOperator(int32_t window) : window_(window) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t window_;
};

} // namespace Lumo::Factor::Extension::Operators
