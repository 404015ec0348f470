#pragma once
// TSPercentile(x, q[, p]): the linear quantile q of the non-NaN values of each window of p
// rows, or without p one quantile of the whole series on every row. Infinities count as values.
#include "Lumo.Factor.Core/FactorOperatorBase.h"
#include <optional>

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaPercentileOperator final : public Core::FactorOperatorBase {
public:
    XaPercentileOperator(double q, std::optional<int32_t> window) noexcept : q_(q), window_(window) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    double q_;
    std::optional<int32_t> window_;
};

} // namespace Lumo::Factor::Extension::Operators
