#pragma once
// CSInv(x): 1 / x per row (signed infinities at signed zeros).
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaInvOperator final : public Core::FactorOperatorBase {
public:

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
};

} // namespace Lumo::Factor::Extension::Operators
