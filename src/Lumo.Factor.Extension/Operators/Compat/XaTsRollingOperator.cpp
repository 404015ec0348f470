/*
 * Evaluates the eleven rolling statistics through one operator. The first argument is normalised
 * once, and kind_ then picks the rolling routine applied to it over window_ rows. The sums, means
 * and variances come from the pandas-style helpers. The extremes, median, rank and median absolute
 * deviation come from the window-order helpers, and skew and kurtosis from the moment helpers.
 * Every kind reports the same window_ - 1 rows of history.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaTsRollingOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaWindowMoments.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaWindowOrder.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

#include <string>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaTsRollingOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                 std::span<const Core::FactorSeries> arguments) const
{
    // The message names the kind, for example "Mean expects at least 1 expression argument." Any
    // arguments after the first are ignored.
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
    // Std always takes the root of the variance with ddof 1, whatever ddof_ holds. Only Var passes
    // ddof_ through.
    case XaTsRollingKind::Std:
        return Core::FactorSeries::From(XaCompatMath::StdFromVarianceLikePandas(
            XaCompatMath::RollingVarLikePandas(v.span(), window_, 1, 1).span()));
    case XaTsRollingKind::Var:
        return Core::FactorSeries::From(XaCompatMath::RollingVarLikePandas(v.span(), window_, 1, ddof_));
    case XaTsRollingKind::Max:
        return Core::FactorSeries::From(XaWindowOrder::RollingExtreme(v.span(), window_, true));
    case XaTsRollingKind::Min:
        return Core::FactorSeries::From(XaWindowOrder::RollingExtreme(v.span(), window_, false));
    // Median goes through the same quantile routine as TSQuantile, with q fixed at 0.5.
    case XaTsRollingKind::Median:
        return Core::FactorSeries::From(XaWindowOrder::RollingQuantile(v.span(), window_, 0.5));
    case XaTsRollingKind::Rank:
        return Core::FactorSeries::From(XaWindowOrder::RollingAverageRank(v.span(), window_));
    case XaTsRollingKind::Skew:
        return Core::FactorSeries::From(XaWindowMoments::RollingSkewBias(v.span(), window_));
    case XaTsRollingKind::Kurt:
        return Core::FactorSeries::From(XaWindowMoments::RollingKurtosisBias(v.span(), window_));
    // The default branch serves Mad, and also any kind_ value outside the enumeration.
    default:
        return Core::FactorSeries::From(XaWindowOrder::RollingMedianAbsoluteDeviation(v.span(), window_));
    }
}

Core::FactorWindowSize XaTsRollingOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    // Every kind reads the current row and window_ - 1 earlier rows.
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
