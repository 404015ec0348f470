#pragma once
// The J line of the stochastic oscillator: 3K - 2D, K and D exponential smoothings of
// the raw stochastic value (a fraction in [0, 1]). Depends on the whole history.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>

namespace Lumo::Factor::Extension::Operators {

class KdjJOperator final : public Core::FactorOperatorBase {
public:
    KdjJOperator(int32_t slow, double com) : slow_(slow), com_(com) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t slow_;
    double com_;
};

} // namespace Lumo::Factor::Extension::Operators
