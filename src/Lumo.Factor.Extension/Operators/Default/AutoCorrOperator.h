#pragma once
// Lag-1 autocorrelation of the window: the correlation of the w - 1 pairs
// (x[t], x[t-1]), each window summed afresh oldest first.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>

namespace Lumo::Factor::Extension::Operators {

class AutoCorrOperator final : public Core::FactorOperatorBase {
public:
    explicit AutoCorrOperator(int32_t window) : window_(window) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t window_;
};

} // namespace Lumo::Factor::Extension::Operators
