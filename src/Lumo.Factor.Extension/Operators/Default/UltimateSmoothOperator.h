#pragma once
// Two-pole recursive smoother; every row depends on the whole history before it.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

namespace Lumo::Factor::Extension::Operators {

class UltimateSmoothOperator final : public Core::FactorOperatorBase {
public:
    explicit UltimateSmoothOperator(double period) : period_(period) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    double period_;
};

} // namespace Lumo::Factor::Extension::Operators
