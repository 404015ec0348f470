#pragma once
// TSMacdCompat(price[, short, long]): the MACD line, the difference of two adjusted
// exponential means with factors 2 / (span + 1); no signal line.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaMacdOperator final : public Core::FactorOperatorBase {
public:
    XaMacdOperator(int32_t shortSpan, int32_t longSpan) noexcept : shortSpan_(shortSpan), longSpan_(longSpan) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t shortSpan_;
    int32_t longSpan_;
};

} // namespace Lumo::Factor::Extension::Operators
