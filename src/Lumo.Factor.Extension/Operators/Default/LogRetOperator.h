#pragma once
// ln(x[i] / x[i-1]) with no special cases; row 0 is NaN.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

namespace Lumo::Factor::Extension::Operators {

class LogRetOperator final : public Core::FactorOperatorBase {
public:
    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;
};

} // namespace Lumo::Factor::Extension::Operators
