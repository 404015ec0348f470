/*
 * Evaluates a rolling correlation of x and y. When y is not detected as a static sequence, the
 * result of RollingCorrLikePandas over window_ rows is returned unchanged. Otherwise each row's
 * trailing window of x is sized by the detected sequence length and paired element by element with
 * the first values of y, with y's sums kept in single precision. SequenceCorrelationFromSums
 * settles the flat and overflowing cases of the final ratio.
 */
#include "Lumo.Factor.Extension/Operators/XaTsCorrOperator.h"

#include "Lumo.Factor.Extension/Operators/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/XaOperatorArguments.h"
#include "Platform/CorrelationMath.h"
#include "Platform/Exceptions.h"

#include <cmath>
#include <cstddef>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaTsCorrOperator::Evaluate(const Core::FactorOperatorContext& context,
                                              std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 2, 3, "TSCorr expects 2 or 3 expression args: TSCorr(x, y[, p]).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> x = XaOperatorArguments::Raw(arguments[0], n);
    const Platform::SharedArray<double> y = XaOperatorArguments::Raw(arguments[1], n);
    int32_t sequenceLength = 0;
    // sequenceLength is set by a successful detection, and on this path it replaces window_ as the
    // window length.
    if (!XaCompatMath::TryDetectStaticSequence(y.span(), sequenceLength)) {
        return Core::FactorSeries::From(XaCompatMath::RollingCorrLikePandas(x.span(), y.span(), window_, 2, 1));
    }
    return XaOperatorArguments::Result(n, [&](double* out) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            const std::size_t start = XaOperatorArguments::WindowStart(i, sequenceLength);
            // Early rows have shorter windows: with sequenceLength 3, row 1 has start 0 and count
            // 2, and row 0 has count 1, which yields NaN.
            const std::size_t count = i - start + 1;
            // x's window from start is paired with y[0 .. count - 1], not with y's own trailing
            // rows, so sequence position k always meets the k-th row of x's window.
            out[i] = count < 2 ? XaCompatMath::NaN
                               : CorrelationLikeXaSequencePath(x.span().subspan(start, count), y.span().first(count));
        }
    });
}

double XaTsCorrOperator::CorrelationLikeXaSequencePath(std::span<const double> xs, std::span<const double> ss)
{
    if (xs.size() != ss.size()) {
        throw Platform::ArgumentException("x/y window lengths must match.");
    }
    if (xs.size() < 2) {
        return XaCompatMath::NaN;
    }
    // The count and y's sums, mean and squares are kept in float, while x's are kept in double;
    // sxy mixes the two by widening each y deviation.
    const double count = static_cast<double>(xs.size());
    const auto countSingle = static_cast<float>(xs.size());
    double sumX = 0.0;
    float sumS = 0.0F;
    for (std::size_t j = 0; j < xs.size(); ++j) {
        sumX += xs[j];
        sumS += static_cast<float>(ss[j]);
    }
    const double meanX = sumX / count;
    const float meanS = sumS / countSingle;
    double sxy = 0.0;
    double sxx = 0.0;
    float sss = 0.0F;
    for (std::size_t j = 0; j < xs.size(); ++j) {
        const double dx = xs[j] - meanX;
        const float ds = static_cast<float>(ss[j]) - meanS;
        sxy += static_cast<double>(ds) * dx;
        sxx += dx * dx;
        sss += ds * ds;
    }
    return SequenceCorrelationFromSums(sxy, sxx, sss);
}

double XaTsCorrOperator::SequenceCorrelationFromSums(double sxy, double sxx, float sss) noexcept
{
    const double rootX = std::sqrt(sxx);
    const float rootS = std::sqrt(sss);
    // A flat series in the window gives 0, not NaN: x = 1, 2, 3 with y = 5, 5, 5 makes sss 0.
    if (rootX == 0.0 || rootS == 0.0F) {
        return 0.0;
    }
    // Squares of x past the double range (values beyond about 1e150) leave no scale to
    // divide by: no correlation rather than a false 0.
    if (std::isinf(rootX)) {
        return XaCompatMath::NaN;
    }
    // The single-precision root of the sequence's squares can carry a perfect correlation
    // past 1.
    return Platform::CorrelationMath::Bounded(sxy / (rootX * static_cast<double>(rootS)));
}

Core::FactorWindowSize XaTsCorrOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    // Each row reads window_ - 1 rows before it, so the children's needed range is extended left
    // by that many.
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
