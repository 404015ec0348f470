#pragma once
// x clamped row by row to [lower, upper]; lower is tested first, so with lower > upper
// every x >= lower gives upper and every x < lower gives lower. NaN anywhere gives NaN.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

namespace Lumo::Factor::Extension::Operators {

class ClipOperator final : public Core::FactorOperatorBase {
public:
    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
};

} // namespace Lumo::Factor::Extension::Operators
