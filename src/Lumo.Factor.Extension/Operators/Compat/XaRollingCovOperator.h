#pragma once
// TSCovariance(x, y, p): the rolling sample covariance of the pairs where both sides are
// finite, NaN below 2 pairs.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaRollingCovOperator final : public Core::FactorOperatorBase {
public:
    explicit XaRollingCovOperator(int32_t window) noexcept : window_(window) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t window_;
};

} // namespace Lumo::Factor::Extension::Operators
