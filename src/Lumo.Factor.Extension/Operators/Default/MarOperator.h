#pragma once
// Sum over the window of one-row returns signed by whether the previous row closed
// above its moving average.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>

namespace Lumo::Factor::Extension::Operators {

class MarOperator final : public Core::FactorOperatorBase {
public:
    explicit MarOperator(int32_t window) : window_(window) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t window_;
};

} // namespace Lumo::Factor::Extension::Operators
