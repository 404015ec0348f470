#include "Lumo.Factor.Extension/Operators/Default/MarOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/NanFreeWindow.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraRollingMath.h"
#include "Platform/Exceptions.h"

#include <limits>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

namespace {

// The window sums of values for the rows of a block, each window summed oldest first.
auto WindowSumsOf(std::span<const double> values, int32_t w)
{
    return [values, w](int32_t first, int32_t count, double* out) {
        OmbraRollingMath::WindowSums(values.data() + (first - w + 1), w, count, out);
    };
}

} // namespace

Core::FactorSeries MarOperator::Evaluate(const Core::FactorOperatorContext& context,
                                         std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 2) {
        throw Platform::FormatException("Mar expects 2 expression arguments: Mar(x, window).");
    }
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const int32_t w = window_;
    const auto sums = NanFreeWindow::MapBlocks(x.span(), n, w, WindowSumsOf(x.span(), w));
    // c[i]: the one-row return, signed +1 when the previous row closed above its moving
    // average and -1 otherwise (a missing value or average counts as not above).
    std::vector<double> signedReturns(static_cast<std::size_t>(n), NaN);
    double previousSide = -1.0;
    for (std::size_t i = 0; i < signedReturns.size(); ++i) {
        if (i > 0) {
            const double ret = (x[i] - x[i - 1]) / x[i - 1];
            signedReturns[i] = ret * previousSide;
        }
        const double average = sums[i] / w;
        previousSide = x[i] > average ? 1.0 : -1.0;
    }
    return Core::FactorSeries::From(NanFreeWindow::MapBlocks(signedReturns, n, w, WindowSumsOf(signedReturns, w)));
}

Core::FactorWindowSize MarOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeftWide(children, 2 * static_cast<int64_t>(window_));
}

} // namespace Lumo::Factor::Extension::Operators
