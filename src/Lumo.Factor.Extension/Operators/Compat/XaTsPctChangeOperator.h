#pragma once
// TSPctChange(x, p): (x[i] - x[i - p]) / x[i - p]; a negative period compares with a later row.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaTsPctChangeOperator final : public Core::FactorOperatorBase {
public:
    explicit XaTsPctChangeOperator(int32_t period) noexcept : period_(period) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t period_;
};

} // namespace Lumo::Factor::Extension::Operators
