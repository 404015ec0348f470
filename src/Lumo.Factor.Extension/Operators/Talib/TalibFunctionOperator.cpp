/*
 * Adapts one indicator function to the factor operator interface. The constructor stores the name,
 * the function, the required argument count, how many leading arguments are series, and the
 * lookback. Evaluate checks the arguments, turns the leading series into double arrays and hands
 * them to the function together with the instrument's row count and the request's scope.
 * GetExtendedWindowSize widens the children's window by the lookback.
 */
#include "Lumo.Factor.Extension/Operators/Talib/TalibFunctionOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"
#include "Platform/NumberFormat.h"

#include <utility>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

TalibFunctionOperator::TalibFunctionOperator(std::string name, Function function, int32_t expressionCount,
                                             int32_t seriesInputCount, int32_t lookback)
    : name_(std::move(name)),
      function_(std::move(function)),
      expressionCount_(expressionCount),
      seriesInputCount_(seriesInputCount),
      lookback_(lookback)
{
}

Core::FactorSeries TalibFunctionOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                   std::span<const Core::FactorSeries> arguments) const
{
    // The count must match exactly, so both extra and missing arguments throw before any input is
    // converted.
    if (arguments.size() != static_cast<std::size_t>(expressionCount_)) {
        throw Platform::FormatException(name_ + " expects " + Platform::FormatInt64(expressionCount_) +
                                        " expression arguments.");
    }
    const int32_t count = context.Data->Length();
    std::vector<Array> inputs;
    inputs.reserve(static_cast<std::size_t>(seriesInputCount_));
    // The loop stops at the smaller of the series count and the argument count, so arguments after
    // the series inputs never reach the function. Inputs longer than count pass; only shorter ones
    // are rejected.
    for (int32_t i = 0; i < seriesInputCount_ && static_cast<std::size_t>(i) < arguments.size(); ++i) {
        Array input = arguments[static_cast<std::size_t>(i)].ToDoubleArray();
        // TA-Lib reads count values from every input: a shorter one would be read past its end.
        if (input.size() < static_cast<std::size_t>(count)) {
            throw Platform::InvalidOperationException(name_ + " argument " + Platform::FormatInt64(i) + " has " +
                                                      Platform::FormatInt64(static_cast<int64_t>(input.size())) +
                                                      " rows, expected " + Platform::FormatInt64(count) + ".");
        }
        inputs.push_back(std::move(input));
    }
    return Core::FactorSeries::From(function_(inputs, count, context.Scope));
}

Core::FactorWindowSize TalibFunctionOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, lookback_);
}

} // namespace Lumo::Factor::Extension::Operators
