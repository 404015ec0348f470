#pragma once
// TSSumIf(x, p, cond): the window sum of x * cond with NaN products skipped and infinities kept.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaSumIfOperator final : public Core::FactorOperatorBase {
public:
    explicit XaSumIfOperator(int32_t window) noexcept : window_(window) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t window_;
};

} // namespace Lumo::Factor::Extension::Operators
