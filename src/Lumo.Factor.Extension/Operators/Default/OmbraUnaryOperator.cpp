/*
 * Applies one fixed function, chosen by the operator's OmbraUnaryKind, to every row of a single
 * expression argument. Evaluate turns the kind into a plain function pointer once through
 * FunctionOf, then fills a new array sized to the context's row count. KindName only names the
 * kind in the arity error message.
 */
#include "Lumo.Factor.Extension/Operators/Default/OmbraUnaryOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

#include <cmath>
#include <limits>
#include <string>

namespace Lumo::Factor::Extension::Operators {

namespace {

const char* KindName(OmbraUnaryKind kind) noexcept
{
    switch (kind) {
    case OmbraUnaryKind::Sin:
        return "Sin";
    case OmbraUnaryKind::Cos:
        return "Cos";
    case OmbraUnaryKind::Tan:
        return "Tan";
    case OmbraUnaryKind::Exp:
        return "Exp";
    case OmbraUnaryKind::Tanh:
        return "Tanh";
    }
    // Reached only for a value outside the enumerators, such as an integer cast to OmbraUnaryKind.
    return "Unknown";
}

using UnaryFunction = double (*)(double);

UnaryFunction FunctionOf(OmbraUnaryKind kind) noexcept
{
    switch (kind) {
    case OmbraUnaryKind::Sin:
        // Captureless lambdas convert to the UnaryFunction pointer, so the switch can return them
        // directly.
        return [](double v) { return std::sin(v); };
    case OmbraUnaryKind::Cos:
        return [](double v) { return std::cos(v); };
    case OmbraUnaryKind::Tan:
        return [](double v) { return std::tan(v); };
    case OmbraUnaryKind::Exp:
        return [](double v) { return std::exp(v); };
    case OmbraUnaryKind::Tanh:
        break;
    }
    // Tanh breaks out to here, and so does any value outside the enumerators, which therefore also
    // gets tanh.
    return [](double v) { return std::tanh(v); };
}

} // namespace

Core::FactorSeries OmbraUnaryOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 1) {
        throw Platform::FormatException(std::string(KindName(kind_)) + " expects 1 expression argument.");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const UnaryFunction function = FunctionOf(kind_);
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            const double v = x[i];
            // A NaN row yields quiet NaN without calling the function.
            out[i] = std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : function(v);
        }
    }));
}

} // namespace Lumo::Factor::Extension::Operators
