#pragma once
// The eleven window statistics of the compatibility set over the normalised first argument
// (infinities read as NaN): running sums, means and variances, and per-window extremes,
// median, average rank, biased moments and median absolute deviation.
#include "Lumo.Factor.Core/FactorOperatorBase.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaTsRollingKind.h"
#include "Platform/SharedArray.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaTsRollingOperator final : public Core::FactorOperatorBase {
public:
    XaTsRollingOperator(int32_t window, XaTsRollingKind kind, int32_t ddof) noexcept
        : window_(window), kind_(kind), ddof_(ddof)
    {
    }

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:

    int32_t window_;
    XaTsRollingKind kind_;
    int32_t ddof_;
};

} // namespace Lumo::Factor::Extension::Operators
