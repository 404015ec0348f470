#pragma once
// The biased skewness and excess kurtosis of every row's window, with the arithmetic of
// XaCompatMath::SkewBias and KurtosisBias applied to each window as it stands (its own sums,
// from zero, in row order), but read in place instead of copied, and with the windows of
// neighbouring rows computed side by side (WindowLanes).
#include "Platform/SharedArray.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaWindowMoments final {
public:
    XaWindowMoments() = delete;

    // Row i: XaCompatMath::SkewBias of the non-NaN values of rows max(0, i - window + 1) to i.
    static Platform::SharedArray<double> RollingSkewBias(std::span<const double> values, int32_t window);
    // Row i: XaCompatMath::KurtosisBias of the same values.
    static Platform::SharedArray<double> RollingKurtosisBias(std::span<const double> values, int32_t window);
};

} // namespace Lumo::Factor::Extension::Operators
