#pragma once
// TSSma(x, m[, n]): the mean of each window's valid values with infinities kept (window
// form), or the adjusted exponential mean with smoothing factor n/m (smoothing form).
#include "Lumo.Factor.Core/FactorOperatorBase.h"
#include <optional>

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaSmaOperator final : public Core::FactorOperatorBase {
public:
    // Window form.
    explicit XaSmaOperator(int32_t window) noexcept : window_(window) {}
    // Smoothing form.
    explicit XaSmaOperator(double smoothing) noexcept : smoothing_(smoothing) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    std::optional<int32_t> window_;
    std::optional<double> smoothing_;
};

} // namespace Lumo::Factor::Extension::Operators
