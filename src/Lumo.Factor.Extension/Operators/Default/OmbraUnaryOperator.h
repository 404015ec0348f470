#pragma once
// sin, cos, tan, e^x or tanh of each row (radians); NaN stays NaN.
#include "Lumo.Factor.Core/FactorOperatorBase.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraUnaryKind.h"

namespace Lumo::Factor::Extension::Operators {

class OmbraUnaryOperator final : public Core::FactorOperatorBase {
public:
    explicit OmbraUnaryOperator(OmbraUnaryKind kind) : kind_(kind) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;

private:
    OmbraUnaryKind kind_;
};

} // namespace Lumo::Factor::Extension::Operators
