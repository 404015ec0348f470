#pragma once
// TSFilter(x, cond): x where the condition holds, 0 where it does not (x * cond).
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaFilterOperator final : public Core::FactorOperatorBase {
public:

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
};

} // namespace Lumo::Factor::Extension::Operators
