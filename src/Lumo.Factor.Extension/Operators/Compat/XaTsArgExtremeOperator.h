#pragma once
// TSArgMax, TSArgMin (rows since the window's extreme, 0 at the current row) and TSHighDay,
// TSLowDay (1 at the current row). Ties go to the earliest row; a NaN or an infinity in the
// window is taken as the extreme, as numpy's argmax does.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaTsArgExtremeOperator final : public Core::FactorOperatorBase {
public:
    XaTsArgExtremeOperator(int32_t window, bool maximum, bool dayForm) noexcept
        : window_(window), maximum_(maximum), dayForm_(dayForm)
    {
    }

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t window_;
    bool maximum_;
    bool dayForm_;
};

} // namespace Lumo::Factor::Extension::Operators
