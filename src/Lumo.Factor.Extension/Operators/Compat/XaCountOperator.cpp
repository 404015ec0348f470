/*
 * Evaluates TSCount: for each row, the sum of the window's non-NaN values, or NaN when the window
 * has none. When every value is 0, 1 or NaN, a single sliding count of valid rows and ones is
 * used. Otherwise the first window-1 rows take running sums, and full windows come from
 * XaWindowLaneMath::ValidSums in lane blocks, with a sliding valid count deciding NaN.
 * GetExtendedWindowSize asks for window-1 extra rows on the left.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaCountOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaWindowLaneMath.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Shared/WindowLanes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Lumo::Factor::Extension::Operators {

namespace {

// A series of 0, 1 and NaN (a condition) sums exactly in any order, so a running count
// gives the same values as summing each window afresh.
bool IsCondition(std::span<const double> values) noexcept
{
    // Any other value, such as 2 or 0.5, sends evaluation to the general path.
    for (const double v : values) {
        if (!(v == 0.0 || v == 1.0 || std::isnan(v))) {
            return false;
        }
    }
    return true;
}

} // namespace

Core::FactorSeries XaCountOperator::Evaluate(const Core::FactorOperatorContext& context,
                                             std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 1, 2, "COUNT expects 1 or 2 expression args: COUNT(cond[, p]).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> x = XaOperatorArguments::Raw(arguments[0], n);
    const std::span<const double> v = x.span();
    if (IsCondition(v)) {
        return XaOperatorArguments::Result(n, [&](double* out) {
            int64_t valid = 0;
            int64_t ones = 0;
            for (std::size_t i = 0; i < v.size(); ++i) {
                valid += std::isnan(v[i]) ? 0 : 1;
                ones += v[i] == 1.0 ? 1 : 0;
                // Once i reaches the window, row i - window drops out. With window 3 and values 1,
                // NaN, 0, 1, row 3 counts valid 3 and ones 2, then removes row 0: valid 2, ones 1.
                if (i >= static_cast<std::size_t>(window_)) {
                    const double leaving = v[i - static_cast<std::size_t>(window_)];
                    valid -= std::isnan(leaving) ? 0 : 1;
                    ones -= leaving == 1.0 ? 1 : 0;
                }
                // NaN only when the whole window is NaN; a window of valid zeros gives 0.
                out[i] = valid == 0 ? XaCompatMath::NaN : static_cast<double>(ones);
            }
        });
    }
    return XaOperatorArguments::Result(n, [&](double* out) {
        const auto rows = static_cast<std::size_t>(window_);
        // The rows before the first full window, capped at the series length.
        const std::size_t partial = std::min(rows, v.size());
        // A window that starts at row 0 sums what the previous row's did plus its own row.
        double sum = 0.0;
        int64_t valid = 0;
        for (std::size_t i = 0; i < partial; ++i) {
            sum += std::isnan(v[i]) ? 0.0 : v[i];
            valid += std::isnan(v[i]) ? 0 : 1;
            out[i] = valid == 0 ? XaCompatMath::NaN : sum;
        }
        // Full windows, read in place WindowLanes::Width rows at a time.
        double sums[WindowLanes::Width];
        // Here i >= rows, so i + 1 - rows, the start of row i's window, cannot underflow; the last
        // block may hold fewer than Width lanes.
        for (std::size_t i = partial; i < v.size(); i += WindowLanes::Width) {
            const auto lanes = static_cast<int32_t>(std::min<std::size_t>(WindowLanes::Width, v.size() - i));
            XaWindowLaneMath::ValidSums(v.data() + (i + 1 - rows), window_, lanes, sums);
            for (int32_t j = 0; j < lanes; ++j) {
                const std::size_t row = i + static_cast<std::size_t>(j);
                // The valid count carries over from the prefix loop: it adds the entering row and
                // drops row - rows, which has just left.
                valid += (std::isnan(v[row]) ? 0 : 1) - (std::isnan(v[row - rows]) ? 0 : 1);
                out[row] = valid == 0 ? XaCompatMath::NaN : sums[j];
            }
        }
    });
}

Core::FactorWindowSize XaCountOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    // Each output needs window-1 earlier rows from its children.
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
