/*
 * Builds operator factories for the compatibility operators. Fixed and Ranged wrap a Build
 * function in argument-count checks. Ranged throws its count text, which CountMessage composes.
 * TsVar, TsQuantile, Percentile and Sma read constant expression arguments from the create
 * context, validate their ranges and only then construct the operator.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaCompatFactories.h"

#include "Lumo.Factor.Extension/ExtensionArgumentChecks.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaPercentileOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaSmaOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaTsQuantileOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaTsRollingOperator.h"
#include "Platform/Exceptions.h"
#include "Platform/NumberFormat.h"

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace Lumo::Factor::Extension {

namespace {

using Checks = ExtensionArgumentChecks;

void RequireQuantile(double q)
{
    // Both ends are allowed: q of 0 or 1 passes.
    if (q < 0.0 || q > 1.0) {
        throw Platform::ArgumentOutOfRangeException("q", "q must be in [0, 1].");
    }
}

// Both ends are excluded, so TSQuantile(x, 1) reads 1 as a window, not as q.
bool IsFraction(double v) noexcept
{
    return v > 0.0 && v < 1.0;
}

} // namespace

Core::FactorOperatorFactory XaCompatFactories::Fixed(int32_t count, Build build)
{
    return [count, build = std::move(build)](const Core::FactorOperatorCreateContext& context) {
        Checks::Require(context, count, 0);
        return build(context);
    };
}

Core::FactorOperatorFactory XaCompatFactories::Ranged(std::string name, int32_t min, int32_t max, std::string form,
                                                      Build build)
{
    // The message is composed once, when the factory is made, not on each call.
    return [message = CountMessage(name, min, max, form), min, max,
            build = std::move(build)](const Core::FactorOperatorCreateContext& context) {
        // Any string literal fails, just as a count outside min..max does.
        if (context.StringCount != 0 || context.ExpressionCount < min || context.ExpressionCount > max) {
            throw Platform::FormatException(message);
        }
        return build(context);
    };
}

std::string XaCompatFactories::CountMessage(std::string_view name, int32_t min, int32_t max, std::string_view form)
{
    std::string message(name);
    // For example, CountMessage("F", 2, 4, "(x, p)") gives "F expects 2 to 4 expression args: F(x,
    // p)." and min 2 with max 3 gives "2 or 3".
    message += " expects " + Platform::FormatInt64(min) + (max - min > 1 ? " to " : " or ") +
               Platform::FormatInt64(max) + " expression args";
    if (!form.empty()) {
        message += ": ";
        message += name;
        message += form;
    }
    return message + ".";
}

Core::FactorOperatorPtr XaCompatFactories::TsVar(const Core::FactorOperatorCreateContext& context)
{
    const int32_t window = Checks::ReadOptionalPositiveInt(context, 1, 5, "p");
    int32_t ddof = 1;
    // ddof is read only from a third expression and otherwise stays 1.
    if (context.ExpressionCount > 2) {
        ddof = Checks::RequireConstInt(context, 2);
        if (ddof < 0) {
            throw Platform::ArgumentOutOfRangeException("ddof", "ddof must be >= 0.");
        }
    }
    return std::make_shared<const Operators::XaTsRollingOperator>(window, Operators::XaTsRollingKind::Var, ddof);
}

Core::FactorOperatorPtr XaCompatFactories::TsQuantile(const Core::FactorOperatorCreateContext& context)
{
    int32_t window = 5;
    double q = 0.5;
    // One constant picks the reading by its range: 0.3 gives q 0.3 with window 5, and 10 gives
    // window 10 with q 0.5.
    if (context.ExpressionCount == 2) {
        const double v = Checks::RequireConstDouble(context, 1);
        if (IsFraction(v)) {
            q = v;
        } else {
            window = Checks::RequireConstInt(context, 1);
        }
    } else {
        const double a = Checks::RequireConstDouble(context, 1);
        const double b = Checks::RequireConstDouble(context, 2);
        // (0.2, 20) and (20, 0.2) both give window 20 with q 0.2; (0.2, 0.8) is read as window
        // 0.2, which rounds to 0 and fails RequirePositive.
        const bool quantileFirst = IsFraction(a) && b > 1.0;
        window = Checks::RoundToInt32(quantileFirst ? b : a);
        q = quantileFirst ? a : b;
    }
    // Both readings pass the same checks: window first, then q.
    Checks::RequirePositive(window, "p");
    RequireQuantile(q);
    return std::make_shared<const Operators::XaTsQuantileOperator>(window, q);
}

Core::FactorOperatorPtr XaCompatFactories::Percentile(const Core::FactorOperatorCreateContext& context)
{
    const double q = Checks::RequireConstDouble(context, 1);
    RequireQuantile(q);
    std::optional<int32_t> window;
    // With only (x, q) the window stays empty.
    if (context.ExpressionCount > 2) {
        window = Checks::RequirePositiveInt(context, 2, "p");
    }
    return std::make_shared<const Operators::XaPercentileOperator>(q, window);
}

Core::FactorOperatorPtr XaCompatFactories::Sma(const Core::FactorOperatorCreateContext& context)
{
    if (context.ExpressionCount == 2) {
        return std::make_shared<const Operators::XaSmaOperator>(Checks::RequirePositiveInt(context, 1, "m"));
    }
    const double m = Checks::RequireConstDouble(context, 1);
    // Zero is rejected before it is used as a divisor.
    if (m == 0.0) {
        throw Platform::ArgumentOutOfRangeException("m2", "m must be non-zero.");
    }
    // For example, m = 3 and n = 1 give smoothing 1/3; a NaN, a result of 0 or less, or one above
    // 1 is rejected.
    const double smoothing = Checks::RequireConstDouble(context, 2) / m;
    if (std::isnan(smoothing) || smoothing <= 0.0 || smoothing > 1.0) {
        throw Platform::ArgumentOutOfRangeException("alpha", "n/m must be in (0, 1].");
    }
    return std::make_shared<const Operators::XaSmaOperator>(smoothing);
}

} // namespace Lumo::Factor::Extension
