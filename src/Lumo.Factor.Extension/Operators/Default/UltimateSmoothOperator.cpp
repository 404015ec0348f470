/*
 * Runs a two-pole recursive filter over the first argument, with coefficients derived once from
 * period_. The first four rows copy the input. Every later row mixes the last three inputs with
 * the last two outputs, so a NaN that enters the recursion stays in all later rows.
 */
#include "Lumo.Factor.Extension/Operators/Default/UltimateSmoothOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Checked.h"
#include "Platform/Exceptions.h"

#include <cmath>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries UltimateSmoothOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                    std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 2) {
        throw Platform::FormatException("UltimateSmooth expects 2 expression arguments: UltimateSmooth(x, period).");
    }
    // 1.414 * pi and 1.414 * 180 as double arithmetic gives them; the cosine reads the
    // second over the period as radians.
    constexpr double DecayNumerator = 4.442212012175967;
    constexpr double AngleNumerator = 254.51999999999998;
    const double a = std::exp(-DecayNumerator / period_);
    const double c2 = (a + a) * std::cos(AngleNumerator / period_);
    const double c3 = (-a) * a;
    // The x weights sum to 1 - c2 - c3, so a constant input comes back unchanged and the
    // steady-state gain is one. Example: period 10 gives a ≈ 0.641, c2 ≈ 1.218, c3 ≈ -0.411 and c1
    // ≈ 0.657.
    const double c1 = ((c2 + 1.0) - c3) * 0.25;
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            if (i < 4) {
                out[i] = x[i];
                continue;
            }
            const double u = ((1.0 - c1) * x[i] + ((c1 + c1) - c2) * x[i - 1]) - x[i - 2] * (c1 + c3);
            out[i] = (c2 * out[i - 1] + u) + c3 * out[i - 2];
        }
    }));
}

Core::FactorWindowSize UltimateSmoothOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    // Int32Max asks for every earlier row, because the recursion never forgets.
    return OmbraOperatorMath::ExtendLeft(children, Platform::Int32Max);
}

} // namespace Lumo::Factor::Extension::Operators
