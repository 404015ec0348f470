#pragma once
// TSRegBeta(y, x, p) and TSRegResi(y, x, p): the least-squares slope of y on x over each full
// window, or the current row's residual. When x is the static sequence 1, 2, ..., k, the
// windows are k rows fitted against the positions 1..k.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaRollingRegressionOperator final : public Core::FactorOperatorBase {
public:
    XaRollingRegressionOperator(int32_t window, bool residual) noexcept : window_(window), residual_(residual) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t window_;
    bool residual_;
};

} // namespace Lumo::Factor::Extension::Operators
