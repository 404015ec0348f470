#pragma once
// TSDecayLinear(x, p): each window weighted 1/S, 2/S, ..., p/S from its oldest row, with
// S = 1 + 2 + ... + p; the first rows use the first weights unscaled. The weights are
// made per evaluation for the rows that exist, each exactly (k + 1) / S.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaDecayLinearOperator final : public Core::FactorOperatorBase {
public:
    explicit XaDecayLinearOperator(int32_t window);

    // 1 + 2 + ... + n, added one term at a time in double arithmetic (n > 0).
    static double WeightSum(int32_t n) noexcept;

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t window_;
    double weightSum_;
};

} // namespace Lumo::Factor::Extension::Operators
