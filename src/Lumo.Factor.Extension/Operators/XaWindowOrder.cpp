/*
 * Rolling order statistics. Quantiles and average ranks use an ordered set of the window's non-NaN
 * row indexes, while rolling extremes and rows-since-extreme use a monotonic index deque. Scan
 * slides the ordered set row by row, adding, removing or replacing the index whose row enters or
 * leaves, and then asks an emit callback for the row's value. WithOrder picks a sorted buffer for
 * windows up to SortedWindowLimit and an order-statistic tree for larger ones.
 */
#include "Lumo.Factor.Extension/Operators/XaWindowOrder.h"

#include "Lumo.Factor.Core/Internal/OrderStatisticTree.h"
#include "Lumo.Factor.Core/Internal/SortedWindow.h"
#include "Lumo.Factor.Extension/Operators/MonotonicIndexDeque.h"
#include "Lumo.Factor.Extension/Operators/XaCompatMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>

namespace Lumo::Factor::Extension::Operators {

namespace {

using Core::Internal::OrderStatisticTree;
using Core::Internal::SortedWindow;
using Array = Platform::SharedArray<double>;

// Up to this window a sorted buffer (a binary search and a short move per row) beats the tree.
constexpr int32_t SortedWindowLimit = 512;

// The row that drops out as row i enters; it is only meaningful once i >= window.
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
        // Replace swaps one index for another when a row leaves and a row enters at once; NaN rows
        // are never added or removed, so the set keeps only the window's non-NaN rows.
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
Array WithOrder(std::span<const double> values, int32_t window, Emit emit)
{
    return Array::Build(values.size(), [&](double* out) {
        if (window <= SortedWindowLimit) {
            // The buffer's capacity is the window, or the whole series when that is shorter.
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
    // First row of row i's window, clamped at 0: with window 3, row 1 starts at 0 and row 4 at 2.
    return i + 1 > static_cast<std::size_t>(window) ? i + 1 - static_cast<std::size_t>(window) : 0;
}

} // namespace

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
        // A NaN row gets NaN even though its window may still hold values.
        if (std::isnan(values[i])) {
            return XaCompatMath::NaN;
        }
        // The rank comes from how many window values lie below row i's value, how many sit at it,
        // and the window's valid count.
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
        // NaN row indexes in ascending order; those before the window start are dropped from the
        // front.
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
            // A NaN anywhere in the window takes precedence over the extreme, and the oldest such
            // NaN row is measured instead. With window 5 at row 7 and a NaN at row 4, the result
            // is 3.
            const std::size_t extreme = missing.empty() ? static_cast<std::size_t>(queue.Front()) : missing.front();
            out[i] = static_cast<double>(i - extreme);
        }
    });
}

} // namespace Lumo::Factor::Extension::Operators
