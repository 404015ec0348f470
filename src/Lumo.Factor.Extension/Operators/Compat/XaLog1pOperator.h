#pragma once
// CSLog1P(x): log(x + 1) with the sum formed first in double (-infinity at -1, NaN below).
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaLog1pOperator final : public Core::FactorOperatorBase {
public:

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
};

} // namespace Lumo::Factor::Extension::Operators
