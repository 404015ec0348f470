#pragma once
// TSQuantile: the linear-interpolation quantile q of each window's valid values
// (infinities read as NaN).
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaTsQuantileOperator final : public Core::FactorOperatorBase {
public:
    XaTsQuantileOperator(int32_t window, double q) noexcept : window_(window), q_(q) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t window_;
    double q_;
};

} // namespace Lumo::Factor::Extension::Operators
