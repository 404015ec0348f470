#pragma once
// CSMaxN / CSMinN: the row-wise maximum or minimum of 2 or 3 arguments; NaN when any is NaN,
// +0.0 wins a maximum over -0.0 and -0.0 a minimum.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaNaryMinMaxOperator final : public Core::FactorOperatorBase {
public:
    XaNaryMinMaxOperator(int32_t arity, bool maximum) noexcept : arity_(arity), maximum_(maximum) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;

private:
    int32_t arity_;
    bool maximum_;
};

} // namespace Lumo::Factor::Extension::Operators
