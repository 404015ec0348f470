#pragma once
// What every compatibility operator does around its arithmetic: the argument-count
// test with its fixed text, the instrument's row count, an argument read as a whole,
// and the new result series.
#include "Lumo.Factor.Core/FactorOperatorContext.h"
#include "Lumo.Factor.Core/FactorSeries.h"
#include "Platform/SharedArray.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Lumo::Factor::Extension::Operators {

class XaOperatorArguments final {
public:
    XaOperatorArguments() = delete;

    // FormatException with message unless min <= arguments.size() <= max.
    static void RequireCount(std::span<const Core::FactorSeries> arguments, std::size_t min, std::size_t max,
                             std::string_view message);
    // The row count of the instrument being evaluated.
    static int32_t RowCount(const Core::FactorOperatorContext& context) noexcept;
    // The argument's values (ToDoubleArray, read only), exactly n of them: a series of another
    // length is cut or padded with NaN, so that no row is read past its end.
    static Platform::SharedArray<double> Raw(const Core::FactorSeries& series, int32_t n);
    // First row of the window of `window` rows that ends at row i.
    static std::size_t WindowStart(std::size_t i, int32_t window) noexcept
    {
        const std::size_t rows = static_cast<std::size_t>(window);
        return i + 1 > rows ? i + 1 - rows : 0;
    }
    // Scratch entries a window needs: min(window, n), at least 1; never the window literal alone.
    static std::size_t ScratchSize(int32_t window, int32_t n) noexcept
    {
        const int32_t size = window < n ? window : n;
        return size > 1 ? static_cast<std::size_t>(size) : 1;
    }
    // Copies the non-NaN values of rows [start, end) in row order into buffer; returns their number.
    static int32_t CopyValid(std::span<const double> values, std::size_t start, std::size_t end,
                             std::span<double> buffer) noexcept;
    // A new double series of n values that fill(double* out) writes.
    template <class Fill>
    static Core::FactorSeries Result(int32_t n, Fill&& fill)
    {
        return Core::FactorSeries::From(
            Platform::SharedArray<double>::Build(n > 0 ? static_cast<std::size_t>(n) : 0, fill));
    }
    // Row i of the result is f(x[i]) (or f(x[i], y[i])), the arguments read as a whole.
    template <class F>
    static Core::FactorSeries MapRows(int32_t n, const Core::FactorSeries& x, F f)
    {
        const Platform::SharedArray<double> xs = Raw(x, n);
        return Result(n, [&](double* out) {
            for (int32_t i = 0; i < n; ++i) {
                out[i] = f(xs[static_cast<std::size_t>(i)]);
            }
        });
    }
    template <class F>
    static Core::FactorSeries MapRows(int32_t n, const Core::FactorSeries& x, const Core::FactorSeries& y, F f)
    {
        const Platform::SharedArray<double> xs = Raw(x, n);
        const Platform::SharedArray<double> ys = Raw(y, n);
        return Result(n, [&](double* out) {
            for (int32_t i = 0; i < n; ++i) {
                out[i] = f(xs[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(i)]);
            }
        });
    }
};

} // namespace Lumo::Factor::Extension::Operators
