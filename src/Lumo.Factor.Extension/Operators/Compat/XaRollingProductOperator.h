#pragma once
// TSProd(x, p): the product of each window's values in row order; NaN anywhere in the window
// gives NaN.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaRollingProductOperator final : public Core::FactorOperatorBase {
public:
    explicit XaRollingProductOperator(int32_t window) noexcept : window_(window) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t window_;
};

} // namespace Lumo::Factor::Extension::Operators
