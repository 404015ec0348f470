#pragma once
// TSCount(cond[, p]): the plain sum of each window's valid values, which for a condition is
// the number of rows where it holds; NaN for a window without a valid value.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaCountOperator final : public Core::FactorOperatorBase {
public:
    explicit XaCountOperator(int32_t window) noexcept : window_(window) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t window_;
};

} // namespace Lumo::Factor::Extension::Operators
