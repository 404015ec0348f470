/*
 * Computes a linearly weighted rolling sum of x over window_ rows: in a full window the oldest row
 * has weight 1 and the newest has weight window_, all divided by the triangular sum fixed at
 * construction. With window 3 the weights are 1/6, 2/6 and 3/6, so out[i] = (x[i-2] + 2·x[i-1] +
 * 3·x[i]) / 6. A window shorter than window_ uses only its first weights, which then sum to less
 * than one.
 */
#include "Lumo.Factor.Extension/Operators/XaDecayLinearOperator.h"

#include "Lumo.Factor.Extension/Operators/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/XaOperatorArguments.h"

#include <cstddef>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

namespace {

// 1 + 2 + ... + n summed in double: exact while the sum stays below 2^53, rounded
// term by term beyond.
double TriangularSum(int32_t n) noexcept
{
    constexpr int64_t ExactLimit = 94906265;
    if (n <= ExactLimit) {
        const int64_t wide = n;
        return static_cast<double>(wide * (wide + 1) / 2);
    }
    double sum = static_cast<double>(ExactLimit * (ExactLimit + 1) / 2);
    for (int64_t k = ExactLimit + 1; k <= n; ++k) {
        sum += static_cast<double>(k);
    }
    return sum;
}

} // namespace

XaDecayLinearOperator::XaDecayLinearOperator(int32_t window) : window_(window), weightSum_(TriangularSum(window)) {}

Core::FactorSeries XaDecayLinearOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                   std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 2, 2,
                                      "TSDecayLinear expects 2 expression arguments: TSDecayLinear(x, p).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> x = XaOperatorArguments::Raw(arguments[0], n);
    std::vector<double> weights(XaOperatorArguments::ScratchSize(window_, n));
    for (std::size_t k = 0; k < weights.size(); ++k) {
        // Weights depend only on position in the window, so they are built once per call rather
        // than per row.
        weights[k] = static_cast<double>(k + 1) / weightSum_;
    }
    return XaOperatorArguments::Result(n, [&](double* out) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            const std::size_t start = XaOperatorArguments::WindowStart(i, window_);
            double sum = 0.0;
            for (std::size_t k = 0; start + k <= i; ++k) {
                // A NaN anywhere in the window makes the row's sum NaN.
                sum += x[start + k] * weights[k];
            }
            out[i] = sum;
        }
    });
}

Core::FactorWindowSize XaDecayLinearOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    // History needed is window_ - 1 rows beyond what the children already need.
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
