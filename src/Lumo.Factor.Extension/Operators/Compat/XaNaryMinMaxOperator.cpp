/*
 * Folds two or three argument series row by row into their maximum or minimum; the direction and
 * the required argument count are fixed when the operator is built. Each argument is read as
 * exactly n rows, and Fold combines them left to right. A NaN in any argument gives NaN, and
 * signed zeros follow their own rule.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaNaryMinMaxOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

namespace {

double Fold(double a, double b, bool maximum) noexcept
{
    if (std::isnan(a) || std::isnan(b)) {
        return XaCompatMath::NaN;
    }
    // +0.0 and -0.0 compare equal, so the plain comparison below would return b whatever its sign.
    // Here the sign is chosen from both values: Fold(-0.0, +0.0, true) gives +0.0, and Fold(+0.0,
    // -0.0, false) gives -0.0.
    if (a == 0.0 && b == 0.0) {
        const bool negative = maximum ? std::signbit(a) && std::signbit(b) : std::signbit(a) || std::signbit(b);
        return negative ? -0.0 : 0.0;
    }
    return (maximum ? a > b : a < b) ? a : b;
}

} // namespace

Core::FactorSeries XaNaryMinMaxOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                  std::span<const Core::FactorSeries> arguments) const
{
    // The count must equal arity_ exactly, even though the message names both 2 and 3.
    XaOperatorArguments::RequireCount(arguments, static_cast<std::size_t>(arity_), static_cast<std::size_t>(arity_),
                                      maximum_ ? "MAX expects 2 or 3 expression arguments."
                                               : "MIN expects 2 or 3 expression arguments.");
    const int32_t n = XaOperatorArguments::RowCount(context);
    std::vector<Platform::SharedArray<double>> columns;
    for (const Core::FactorSeries& argument : arguments) {
        columns.push_back(XaOperatorArguments::Raw(argument, n));
    }
    return XaOperatorArguments::Result(n, [&](double* out) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            double value = columns[0][i];
            for (std::size_t k = 1; k < columns.size(); ++k) {
                value = Fold(value, columns[k][i], maximum_);
            }
            out[i] = value;
        }
    });
}

} // namespace Lumo::Factor::Extension::Operators
