#pragma once
// x where it is not NaN, else value (itself possibly NaN).
#include "Lumo.Factor.Core/FactorOperatorBase.h"

namespace Lumo::Factor::Extension::Operators {

class FillNaOperator final : public Core::FactorOperatorBase {
public:
    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
};

} // namespace Lumo::Factor::Extension::Operators
