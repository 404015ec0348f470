#pragma once
// CSPow(x, n): pow(x, n) with each row's own exponent.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaPowOperator final : public Core::FactorOperatorBase {
public:

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
};

} // namespace Lumo::Factor::Extension::Operators
