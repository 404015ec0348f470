#include "Lumo.Factor.Extension/Operators/Compat/XaWindowOrder.h"

#include "Lumo.Factor.Core/Internal/OrderStatisticTree.h"
#include "Lumo.Factor.Core/Internal/SortedWindow.h"
#include "Lumo.Factor.Core/Internal/WindowOrderMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Shared/MonotonicIndexDeque.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

namespace {

using Core::Internal::OrderStatisticTree;
using Core::Internal::SortedWindow;
using Array = Platform::SharedArray<double>;

// Up to this window a sorted buffer (a binary search and a short move per row) beats the tree.
constexpr int32_t SortedWindowLimit = 512;

std::size_t Leaving(std::size_t i, int32_t window) noexcept
{
    return i - static_cast<std::size_t>(window);
}

// Moves the order along the rows and hands it to emit(row, order) once the row's window is in it.
template <class Order, class Emit>
void Scan(std::span<const double> values, int32_t window, Order& order, double* out, Emit emit)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        const bool entering = !std::isnan(values[i]);
        const bool leaves = i >= static_cast<std::size_t>(window);
        const bool leaving = leaves && !std::isnan(values[Leaving(i, window)]);
        if (entering && leaving) {
            order.Replace(Leaving(i, window), i);
        } else if (leaving) {
            order.Remove(Leaving(i, window));
        } else if (entering) {
            order.Add(i);
        }
        out[i] = emit(i, order);
    }
}

template <class Emit>
Array WithOrder(std::span<const double> values, int32_t window, Emit emit, int32_t sortedLimit = SortedWindowLimit)
{
    return Array::Build(values.size(), [&](double* out) {
        if (window <= sortedLimit) {
            SortedWindow order(values, std::min(values.size(), static_cast<std::size_t>(window)));
            Scan(values, window, order, out, emit);
        } else {
            OrderStatisticTree order(values);
            Scan(values, window, order, out, emit);
        }
    });
}

std::size_t WindowStart(std::size_t i, int32_t window) noexcept
{
    return i + 1 > static_cast<std::size_t>(window) ? i + 1 - static_cast<std::size_t>(window) : 0;
}

// The distances |value - center| of a window's ordered values, read without ordering them:
// the values before `split` (all at most center) give distances that grow from the split
// downwards, those from split on (all at least center) distances that grow upwards. The k + 1
// smallest distances are therefore a run of neighbours around the split, found by a binary
// search over how many of them lie below it. Each distance is the one the definition computes.
template <class Order>
class DistanceRuns {
public:
    DistanceRuns(const Order& order, int64_t split, double center) noexcept
        : order_(order), below_(split), above_(order.Count() - split), center_(center)
    {
    }

    // The k-th smallest distance (0-based) and the one after it (+infinity when there is none).
    std::pair<double, double> KthAndNext(int64_t k) const noexcept
    {
        constexpr double Infinity = std::numeric_limits<double>::infinity();
        const int64_t take = k + 1;
        int64_t lo = std::max<int64_t>(0, take - above_);
        int64_t hi = std::min(take, below_);
        while (true) {
            const int64_t i = lo + (hi - lo) / 2;
            const int64_t j = take - i;
            if (i < below_ && j > 0 && Above(j - 1) > Below(i)) {
                lo = i + 1;
            } else if (i > 0 && j < above_ && Below(i - 1) > Above(j)) {
                hi = i - 1;
            } else {
                const double kth = std::max(i > 0 ? Below(i - 1) : -Infinity, j > 0 ? Above(j - 1) : -Infinity);
                const double next = std::min(i < below_ ? Below(i) : Infinity, j < above_ ? Above(j) : Infinity);
                return {kth, next};
            }
        }
    }

private:
    double Below(int64_t t) const noexcept { return std::fabs(order_.ValueOfKth(below_ - 1 - t) - center_); }
    double Above(int64_t t) const noexcept { return std::fabs(order_.ValueOfKth(below_ + t) - center_); }

    const Order& order_;
    int64_t below_;
    int64_t above_;
    double center_;
};

// The definition itself: the window's values sorted for their median, then their distances
// from it sorted for theirs.
double MedianAbsoluteDeviationOfCopy(std::span<const double> window, std::vector<double>& scratch)
{
    scratch.assign(window.begin(), window.end());
    const auto count = static_cast<int32_t>(scratch.size());
    const double median = XaCompatMath::QuantileLinear(scratch, count, 0.5);
    for (double& v : scratch) {
        v = std::fabs(v - median);
    }
    return XaCompatMath::QuantileLinear(scratch, count, 0.5);
}

// The same from the window's order. A median that is not a finite value between the two
// middle values (an infinity in the window) breaks the growth of the distances away from
// the split, and such a window takes the definition's path.
template <class Order>
double MedianAbsoluteDeviation(const Order& order, std::span<const double> window, std::vector<double>& scratch)
{
    const int64_t count = order.Count();
    const int64_t low = (count - 1) / 2;
    const int64_t high = count / 2;
    const double median =
        Platform::InterpolationMath::LinearQuantile(count, 0.5, [&](int64_t k) { return order.ValueOfKth(k); });
    if (!std::isfinite(median) || !(order.ValueOfKth(low) <= median && median <= order.ValueOfKth(high))) {
        return MedianAbsoluteDeviationOfCopy(window, scratch);
    }
    const std::pair<double, double> middle = DistanceRuns<Order>(order, high, median).KthAndNext(low);
    return Platform::InterpolationMath::LinearQuantile(
        count, 0.5, [&](int64_t k) { return k == low ? middle.first : middle.second; });
}

// The median absolute deviation reads some twenty values of the order per row, which the
// sorted buffer holds in place and the tree walks down to each time: measured on windows of
// 1,000 and 2,000 rows, the buffer's longer moves still cost less than those walks.
constexpr int32_t DeviationSortedWindowLimit = 4096;

} // namespace

Array XaWindowOrder::RollingMedianAbsoluteDeviation(std::span<const double> values, int32_t window)
{
    std::vector<double> scratch;
    return WithOrder(
        values, window,
        [&](std::size_t i, const auto& order) {
            const std::size_t start = WindowStart(i, window);
            if (order.Count() != static_cast<int64_t>(i + 1 - start)) {
                return XaCompatMath::NaN;
            }
            return MedianAbsoluteDeviation(order, values.subspan(start, i + 1 - start), scratch);
        },
        DeviationSortedWindowLimit);
}

Array XaWindowOrder::RollingQuantile(std::span<const double> values, int32_t window, double q)
{
    return WithOrder(values, window, [q](std::size_t, const auto& order) {
        return XaCompatMath::QuantileLinearOfSorted(order.Count(), q,
                                                    [&](int64_t k) { return order.ValueOfKth(k); });
    });
}

Array XaWindowOrder::RollingAverageRank(std::span<const double> values, int32_t window)
{
    return WithOrder(values, window, [values](std::size_t i, const auto& order) {
        if (std::isnan(values[i])) {
            return XaCompatMath::NaN;
        }
        return Core::Internal::WindowOrderMath::AverageRank(order.CountBelow(i), order.CountAt(i), order.Count());
    });
}

Array XaWindowOrder::RollingExtreme(std::span<const double> values, int32_t window, bool maximum)
{
    return Array::Build(values.size(), [&](double* out) {
        // The oldest among equal extremes stays in front, as a scan that replaces only on a
        // strictly better value finds.
        MonotonicIndexDeque queue(values, maximum);
        for (std::size_t i = 0; i < values.size(); ++i) {
            queue.Slide(static_cast<int32_t>(i), static_cast<int64_t>(WindowStart(i, window)));
            out[i] = queue.Empty() ? XaCompatMath::NaN : values[static_cast<std::size_t>(queue.Front())];
        }
    });
}

Array XaWindowOrder::RollingRowsSinceExtreme(std::span<const double> values, int32_t window, bool maximum)
{
    return Array::Build(values.size(), [&](double* out) {
        MonotonicIndexDeque queue(values, maximum);
        std::deque<std::size_t> missing;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::size_t start = WindowStart(i, window);
            if (std::isnan(values[i])) {
                missing.push_back(i);
            }
            queue.Slide(static_cast<int32_t>(i), static_cast<int64_t>(start));
            while (!missing.empty() && missing.front() < start) {
                missing.pop_front();
            }
            if (queue.Empty()) {
                out[i] = XaCompatMath::NaN;
                continue;
            }
            const std::size_t extreme = missing.empty() ? static_cast<std::size_t>(queue.Front()) : missing.front();
            out[i] = static_cast<double>(i - extreme);
        }
    });
}

} // namespace Lumo::Factor::Extension::Operators
