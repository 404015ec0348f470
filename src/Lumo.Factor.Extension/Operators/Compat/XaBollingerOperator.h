#pragma once
// TSBbMiddle, TSBbUpper, TSBbLower (x, window): the rolling mean of the normalised x and
// that mean plus or minus one sample standard deviation. A window constant over the rows
// uses the running kernels; a window that varies by row is summed afresh for each row, as
// each row's mean and standard deviation of the valid values define it.
#include "Lumo.Factor.Core/FactorOperatorBase.h"
#include "Platform/SharedArray.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaBollingerOperator final : public Core::FactorOperatorBase {
public:
    explicit XaBollingerOperator(int32_t band) noexcept : band_(band) {}

    // True with the window truncated toward zero (saturated to 32 bits) when the window
    // series is finite on every row and within 1e-12 of row 0's value; false for n = 0.
    static bool TryGetStaticWindow(const Core::FactorSeries& window, int32_t n, int32_t& staticWindow);

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    Platform::SharedArray<double> StaticBands(std::span<const double> v, int32_t window) const;
    Platform::SharedArray<double> VaryingBands(std::span<const double> v, const Core::FactorSeries& window) const;
    // The band of lanes rows at once, each the last row of its window: the counts[j] values
    // from firsts[j] (within v); missing holds the running NaN counts of v.
    void BandsOf(const double* v, const int32_t* missing, const double* const* firsts, const int32_t* counts,
                 int32_t lanes, double* out) const noexcept;

    int32_t band_;
};

} // namespace Lumo::Factor::Extension::Operators
