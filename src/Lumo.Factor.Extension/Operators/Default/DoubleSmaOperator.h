#pragma once
// Mean over fast rows minus mean over slow rows, both from running sums.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>

namespace Lumo::Factor::Extension::Operators {

class DoubleSmaOperator final : public Core::FactorOperatorBase {
public:
    DoubleSmaOperator(int32_t fast, int32_t slow) : fast_(fast), slow_(slow) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t fast_;
    int32_t slow_;
};

} // namespace Lumo::Factor::Extension::Operators
