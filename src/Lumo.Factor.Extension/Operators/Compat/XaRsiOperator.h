#pragma once
// TSRsiCompat(price[, window]): 100 - 100 / (1 + average gain / average loss), the averages
// adjusted exponential means of the row-to-row gains and losses with factor 2 / (span + 1).
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaRsiOperator final : public Core::FactorOperatorBase {
public:
    explicit XaRsiOperator(int32_t span) noexcept : span_(span) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t span_;
};

} // namespace Lumo::Factor::Extension::Operators
