#include "Lumo.Factor.Extension/Operators/Compat/XaDecayLinearOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaWindowLaneMath.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Shared/WindowLanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

namespace {

// fl(s + k) for an integer-valued double s held exactly as an integer: s + k rounded to the
// spacing of its binade, ties to an even multiple.
uint64_t AddRounded(uint64_t s, uint64_t k) noexcept
{
    const uint64_t t = s + k;
    const int width = std::bit_width(t);
    if (width <= 53) {
        return t;
    }
    const uint64_t spacing = uint64_t{1} << (width - 53);
    const uint64_t rest = t & (spacing - 1);
    uint64_t lower = t - rest;
    if (rest > spacing / 2 || (rest == spacing / 2 && ((lower / spacing) & 1) != 0)) {
        lower += spacing;
    }
    return lower;
}

// The sum after adding `count` runs of u terms, the run j being (q + j) * u .. (q + j) * u + u - 1:
// in each run the terms below the half-spacing round down to (q + j) * u, those above up to
// (q + j + 1) * u, and the tie down (its lower multiple is even once the first run was).
uint64_t AddRuns(uint64_t s, uint64_t u, uint64_t q, uint64_t count) noexcept
{
    return s + u * (u * (count * q + count * (count - 1) / 2) + count * (u / 2 - 1));
}

} // namespace

double XaDecayLinearOperator::WeightSum(int32_t n) noexcept
{
    // Every partial sum up to this term is an integer below 2^53: exact in any order.
    constexpr int64_t ExactLimit = 134217727;
    if (n <= ExactLimit) {
        const int64_t wide = n;
        return static_cast<double>(wide * (wide + 1) / 2);
    }
    // Beyond, each addition rounds. Adding term by term takes seconds for the largest windows,
    // so whole runs of u terms (u the spacing of the sum's binade) are added at once wherever
    // their roundings are known; the result is the term-by-term sum to the bit.
    uint64_t s = static_cast<uint64_t>(ExactLimit * (ExactLimit + 1) / 2);
    uint64_t k = ExactLimit + 1;
    const auto last = static_cast<uint64_t>(n);
    while (k <= last) {
        const int width = std::bit_width(s);
        const uint64_t u = width > 53 ? uint64_t{1} << (width - 53) : 1;
        const uint64_t q = k / u;
        // A run's tie (term q * u + u / 2) meets the multiple of index s / u + (u / 2) * q + q
        // below it; when that is even it rounds down, and so does every later run's tie.
        if (u >= 2 && k % u == 0 && ((s / u + (u / 2) * q + q) & 1) == 0) {
            // The most runs that stay within the terms and keep every partial sum in the binade.
            const uint64_t binadeEnd = uint64_t{1} << width;
            uint64_t lo = 0;
            uint64_t hi = (last - k + 1) / u;
            while (lo < hi) {
                const uint64_t runs = lo + (hi - lo + 1) / 2;
                if (AddRuns(s, u, q, runs - 1) + u * u * (q + runs + 1) < binadeEnd) {
                    lo = runs;
                } else {
                    hi = runs - 1;
                }
            }
            if (lo > 0) {
                s = AddRuns(s, u, q, lo);
                k += lo * u;
                continue;
            }
        }
        s = AddRounded(s, k);
        ++k;
    }
    return static_cast<double>(s);
}

XaDecayLinearOperator::XaDecayLinearOperator(int32_t window) : window_(window), weightSum_(WeightSum(window)) {}

Core::FactorSeries XaDecayLinearOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                   std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 2, 2,
                                      "TSDecayLinear expects 2 expression arguments: TSDecayLinear(x, p).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> x = XaOperatorArguments::Raw(arguments[0], n);
    std::vector<double> weights(XaOperatorArguments::ScratchSize(window_, n));
    for (std::size_t k = 0; k < weights.size(); ++k) {
        weights[k] = static_cast<double>(k + 1) / weightSum_;
    }
    return XaOperatorArguments::Result(n, [&](double* out) {
        const auto rows = static_cast<std::size_t>(window_);
        const std::size_t partial = std::min(rows, x.size());
        // A window that starts at row 0 weighs its rows with the first weights: the previous
        // row's sum plus the own row's term.
        double sum = 0.0;
        for (std::size_t i = 0; i < partial; ++i) {
            sum = XaWindowLaneMath::KeepNaN(sum, x[i] * weights[i]);
            out[i] = sum;
        }
        // Full windows, WindowLanes::Width rows at a time; a block whose rows hold no NaN needs
        // no care for which NaN a sum keeps.
        std::vector<int32_t> missing(x.size() + 1);
        for (std::size_t i = 0; i < x.size(); ++i) {
            missing[i + 1] = missing[i] + (std::isnan(x[i]) ? 1 : 0);
        }
        for (std::size_t i = partial; i < x.size(); i += WindowLanes::Width) {
            const std::size_t end = std::min<std::size_t>(i + WindowLanes::Width, x.size());
            const double* first = x.span().data() + (i + 1 - rows);
            const auto lanes = static_cast<int32_t>(end - i);
            if (missing[end] == missing[i + 1 - rows]) {
                XaWindowLaneMath::WeightedSums(first, weights.data(), window_, lanes, out + i);
            } else {
                XaWindowLaneMath::WeightedSumsKeepNaN(first, weights.data(), window_, lanes, out + i);
            }
        }
    });
}

Core::FactorWindowSize XaDecayLinearOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
