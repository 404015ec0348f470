#include "Lumo.Factor.Extension/Operators/Default/ModeOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/NanFreeWindow.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraRollingMath.h"
#include "Platform/Exceptions.h"

#include <limits>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries ModeOperator::Evaluate(const Core::FactorOperatorContext& context,
                                          std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 2) {
        throw Platform::FormatException("Mode expects 2 expression arguments: Mode(x, window).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const std::span<const double> values = x.span().first(static_cast<std::size_t>(n));
    const int32_t w = window_;
    // Counts slide with the window, keyed by value (0 and -0 share an id), and so does the
    // number of values at each count, which gives the largest count without a scan. The
    // answer is then the oldest row whose value reaches that count: the first occurrence of
    // the most frequent value that occurs first, as a scan for a strictly larger count finds.
    std::vector<int32_t> ids;
    const int32_t distinct = OmbraRollingMath::DenseValueIds(values, ids);
    std::vector<int32_t> counts(static_cast<std::size_t>(distinct), 0);
    std::vector<int32_t> valuesWithCount(values.size() + 1, 0);
    int32_t largestCount = 0;
    const auto enter = [&](int32_t row) {
        const int32_t id = ids[static_cast<std::size_t>(row)];
        if (id < 0) {
            return;
        }
        int32_t& count = counts[static_cast<std::size_t>(id)];
        --valuesWithCount[static_cast<std::size_t>(count)];
        ++count;
        ++valuesWithCount[static_cast<std::size_t>(count)];
        if (count > largestCount) {
            largestCount = count;
        }
    };
    const auto leave = [&](int32_t row) {
        const int32_t id = ids[static_cast<std::size_t>(row)];
        if (id < 0) {
            return;
        }
        int32_t& count = counts[static_cast<std::size_t>(id)];
        --valuesWithCount[static_cast<std::size_t>(count)];
        if (count == largestCount && valuesWithCount[static_cast<std::size_t>(count)] == 0) {
            --largestCount;
        }
        --count;
        ++valuesWithCount[static_cast<std::size_t>(count)];
    };
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(values.size(), [&](double* out) {
        NanFreeWindow window(values, w);
        for (int32_t i = 0; i < n; ++i) {
            enter(i);
            if (i >= w) {
                leave(i - w);
            }
            out[i] = std::numeric_limits<double>::quiet_NaN();
            if (!window.Advance(i)) {
                continue;
            }
            for (int32_t k = i - w + 1; k <= i; ++k) {
                if (counts[static_cast<std::size_t>(ids[static_cast<std::size_t>(k)])] == largestCount) {
                    out[i] = values[static_cast<std::size_t>(k)];
                    break;
                }
            }
        }
    }));
}

Core::FactorWindowSize ModeOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
