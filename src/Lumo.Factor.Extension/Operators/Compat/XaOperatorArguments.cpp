/*
 * Implements the argument helpers shared by the compatibility operators. They check the argument
 * count, read the row count from the context, read an argument as exactly n doubles, and copy a
 * range's non-NaN values into scratch.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Platform/Exceptions.h"

#include <cmath>
#include <string>

namespace Lumo::Factor::Extension::Operators {

void XaOperatorArguments::RequireCount(std::span<const Core::FactorSeries> arguments, std::size_t min,
                                       std::size_t max, std::string_view message)
{
    if (arguments.size() < min || arguments.size() > max) {
        throw Platform::FormatException(std::string(message));
    }
}

int32_t XaOperatorArguments::RowCount(const Core::FactorOperatorContext& context) noexcept
{
    return context.Data->Length();
}

Platform::SharedArray<double> XaOperatorArguments::Raw(const Core::FactorSeries& series, int32_t n)
{
    Platform::SharedArray<double> values = series.ToDoubleArray();
    // A negative n counts as 0 rows.
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (values.size() == count) {
        return values;
    }
    // With n = 4 and 2 values the result is [v0, v1, NaN, NaN]; with 6 values only the first 4 are
    // kept.
    return Platform::SharedArray<double>::Build(count, [&](double* out) {
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = i < values.size() ? values[i] : XaCompatMath::NaN;
        }
    });
}

int32_t XaOperatorArguments::CopyValid(std::span<const double> values, std::size_t start, std::size_t end,
                                       std::span<double> buffer) noexcept
{
    std::size_t count = 0;
    // The loop stops when buffer is full, so at most buffer.size() values are copied. end must not
    // exceed values.size().
    for (std::size_t r = start; r < end && count < buffer.size(); ++r) {
        if (!std::isnan(values[r])) {
            buffer[count++] = values[r];
        }
    }
    return static_cast<int32_t>(count);
}

} // namespace Lumo::Factor::Extension::Operators
