#pragma once
// TSZScore(x[, p]): (x - rolling mean) / rolling sample standard deviation of the normalised x.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaTsZscoreOperator final : public Core::FactorOperatorBase {
public:
    explicit XaTsZscoreOperator(int32_t window) noexcept : window_(window) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t window_;
};

} // namespace Lumo::Factor::Extension::Operators
