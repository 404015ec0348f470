/*
 * Computes one rolling statistic per operator kind over the normalized first argument. Sum, mean,
 * variance, standard deviation, extremes, median and rank go to shared rolling helpers that return
 * a whole series. The remaining kinds fall to WindowStatistic, which copies each row's valid
 * values into one scratch buffer and computes skew, kurtosis or the median absolute deviation from
 * that copy.
 */
#include "Lumo.Factor.Extension/Operators/XaTsRollingOperator.h"

#include "Lumo.Factor.Extension/Operators/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/XaWindowOrder.h"
#include "Platform/Exceptions.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

namespace {

// Overwrites values in place: it takes the median, replaces each value by its distance from that
// median, and returns the median of those distances. For 1, 2, 4 the median is 2, the distances
// are 1, 0, 2, and the result is 1.
double MedianAbsoluteDeviation(std::span<double> values) noexcept
{
    const auto count = static_cast<int32_t>(values.size());
    const double median = XaCompatMath::QuantileLinear(values, count, 0.5);
    for (double& v : values) {
        v = std::fabs(v - median);
    }
    return XaCompatMath::QuantileLinear(values, count, 0.5);
}

} // namespace

Core::FactorSeries XaTsRollingOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                 std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.empty()) {
        throw Platform::FormatException(std::string(XaTsRollingKindName(kind_)) +
                                        " expects at least 1 expression argument.");
    }
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> v = XaCompatMath::MaterializeNormalizedRollingSeries(arguments[0], n);
    switch (kind_) {
    case XaTsRollingKind::Sum:
        return Core::FactorSeries::From(XaCompatMath::RollingSumLikePandas(v.span(), window_, 1));
    case XaTsRollingKind::Mean:
        return Core::FactorSeries::From(XaCompatMath::RollingMeanLikePandas(v.span(), window_, 1));
    // Std always uses one degree of freedom, whatever ddof_ holds; only Var reads ddof_.
    case XaTsRollingKind::Std:
        return Core::FactorSeries::From(XaCompatMath::StdFromVarianceLikePandas(
            XaCompatMath::RollingVarLikePandas(v.span(), window_, 1, 1).span()));
    case XaTsRollingKind::Var:
        return Core::FactorSeries::From(XaCompatMath::RollingVarLikePandas(v.span(), window_, 1, ddof_));
    case XaTsRollingKind::Max:
        return Core::FactorSeries::From(XaWindowOrder::RollingExtreme(v.span(), window_, true));
    case XaTsRollingKind::Min:
        return Core::FactorSeries::From(XaWindowOrder::RollingExtreme(v.span(), window_, false));
    case XaTsRollingKind::Median:
        return Core::FactorSeries::From(XaWindowOrder::RollingQuantile(v.span(), window_, 0.5));
    case XaTsRollingKind::Rank:
        return Core::FactorSeries::From(XaWindowOrder::RollingAverageRank(v.span(), window_));
    // Skew, Kurt and any other kind reach WindowStatistic, whose own switch chooses among them.
    default:
        return Core::FactorSeries::From(WindowStatistic(v.span()));
    }
}

Platform::SharedArray<double> XaTsRollingOperator::WindowStatistic(std::span<const double> v) const
{
    const auto n = static_cast<int32_t>(v.size());
    // One buffer serves every row: each row's copy overwrites its front, and count bounds the part
    // that is read.
    std::vector<double> buffer(XaOperatorArguments::ScratchSize(window_, n));
    return Platform::SharedArray<double>::Build(v.size(), [&](double* out) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            const std::size_t start = XaOperatorArguments::WindowStart(i, window_);
            const int32_t count = XaOperatorArguments::CopyValid(v, start, i + 1, buffer);
            const std::span<double> valid(buffer.data(), static_cast<std::size_t>(count));
            // A window with nothing copied gives NaN for every kind.
            if (count == 0) {
                out[i] = XaCompatMath::NaN;
                continue;
            }
            switch (kind_) {
            case XaTsRollingKind::Skew:
                out[i] = XaCompatMath::SkewBias(valid);
                break;
            case XaTsRollingKind::Kurt:
                out[i] = XaCompatMath::KurtosisBias(valid);
                break;
            default:
                // The median absolute deviation needs a complete window. With window 5 at row 2
                // the window holds rows 0 to 2, so one missing value makes count 2 against 3 and
                // the row becomes NaN.
                out[i] = static_cast<std::size_t>(count) == i + 1 - start ? MedianAbsoluteDeviation(valid)
                                                                           : XaCompatMath::NaN;
                break;
            }
        }
    });
}

Core::FactorWindowSize XaTsRollingOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    // Each row reads window_ - 1 rows before it, so the children's needed range is extended left
    // by that many.
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
