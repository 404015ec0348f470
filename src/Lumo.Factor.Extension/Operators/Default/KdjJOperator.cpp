/*
 * Computes the J line of the stochastic oscillator. A raw stochastic value comes from where x sits
 * between the window's low and high rows, which WindowExtremes supplies as the window slides. This
 * value is smoothed twice into K and D, and each row gets 3K - 2D. Smooth carries its decaying
 * sums across NaN rows, so history is never reset.
 */
#include "Lumo.Factor.Extension/Operators/Default/KdjJOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Default/WindowExtremes.h"
#include "Platform/Checked.h"
#include "Platform/Exceptions.h"

#include <cmath>
#include <limits>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Exponential smoothing whose weights keep decaying over NaN rows; NaN until a value arrived.
void Smooth(std::span<const double> values, double decay, std::span<double> smoothed) noexcept
{
    // sum and weight decay together, so sum / weight is a mean whose weights shrink by decay each
    // row. With decay 0.5, the values 2 then 4 give (1 + 4) / 1.5 = 3.33.
    double sum = 0.0;
    double weight = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        sum = sum * decay;
        weight = weight * decay;
        if (!std::isnan(values[i])) {
            sum = sum + values[i];
            weight = weight + 1.0;
        }
        smoothed[i] = weight == 0.0 ? NaN : sum / weight;
    }
}

} // namespace

Core::FactorSeries KdjJOperator::Evaluate(const Core::FactorOperatorContext& context,
                                          std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 3) {
        throw Platform::FormatException("KdjJ expects 3 expression arguments: KdjJ(x, slowWindow, com).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const std::span<const double> values = x.span().first(static_cast<std::size_t>(n));
    const std::size_t rows = static_cast<std::size_t>(n);
    // The raw stochastic value: where x sits between the window's low and high, from 0 to 1.
    std::vector<double> rsv(rows);
    {
        WindowExtremes window(values, slow_, true);
        for (int32_t i = 0; i < n; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            rsv[k] = NaN;
            if (window.Advance(i)) {
                const double low = values[static_cast<std::size_t>(window.MinimumRow())];
                const double range = values[static_cast<std::size_t>(window.MaximumRow())] - low;
                // A flat window has no range, so rsv stays NaN rather than dividing by zero.
                if (range != 0.0) {
                    rsv[k] = (values[k] - low) / range;
                }
            }
        }
    }
    // A com of 2 gives a decay of 1 - 1/3 = 2/3, so each row weighs two thirds of the row after
    // it.
    const double decay = 1.0 - 1.0 / (1.0 + com_);
    std::vector<double> k(rows);
    std::vector<double> d(rows);
    Smooth(rsv, decay, k);
    // D smooths K, not rsv, so D lags K. A NaN in K only decays D's sums, as Smooth does for any
    // NaN.
    Smooth(k, decay, d);
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(rows, [&](double* out) {
        for (std::size_t i = 0; i < rows; ++i) {
            out[i] = 3.0 * k[i] - 2.0 * d[i];
        }
    }));
}

Core::FactorWindowSize KdjJOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    // Through the smoothing, every row depends on all earlier rows, so the children are extended
    // by the largest int32 value.
    return OmbraOperatorMath::ExtendLeft(children, Platform::Int32Max);
}

} // namespace Lumo::Factor::Extension::Operators
