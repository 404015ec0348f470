/*
 * Builds operators that each expose one output of a multi-output TA-Lib function. Each builder
 * checks the expression's argument count and reads the optional constants with TA-Lib's defaults.
 * It then composes a cache key from the function name and those constants, and passes MakeOperator
 * the input-series count, the lookback and a lambda. The lambda calls RunDoubleShared or
 * RunTripleShared. Their evaluator runs the TA-Lib function over rows 0 to n-1 and writes packed
 * results into the buffers it is given. As a result, siblings that share a key and the same inputs
 * compute only once per scope.
 */
#include "Lumo.Factor.Extension/Operators/Talib/TalibMultiOutputBuilders.h"

#include "Lumo.Factor.Extension/ExtensionArgumentChecks.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibSingleOutputBuilders.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibUnstablePeriods.h"
#include "Platform/Exceptions.h"
#include "Platform/NumberFormat.h"

#include <string>

namespace Lumo::Factor::Extension {

namespace {

using Checks = ExtensionArgumentChecks;
using Operators::TalibInputRange;
using Operators::TalibOperatorMath;
using Operators::TalibOutputRange;
using Inputs = Operators::TalibFunctionOperator::Inputs;
using Scope = Core::FactorEvaluationScope;

// Prefixes '|' to a constant's text so the pieces join into keys like "MACD|12|26|9". Numbers go
// through the platform formatters, so equal constants give equal text.
std::string Part(const std::string& text)
{
    std::string part(1, '|');
    part.append(text);
    return part;
}

std::string Part(int64_t value)
{
    return Part(Platform::FormatInt64(value));
}

std::string Part(double value)
{
    return Part(Platform::FormatDouble(value));
}

} // namespace

Core::FactorOperatorPtr TalibMultiOutputBuilders::BuildMacd(const Context& context, int32_t outputIndex)
{
    // The constants come from argument positions 1 to 3, after the single input at position 0. Any
    // that are absent take 12, 26 and 9.
    Checks::RequireExprRange(context, 1, 4);
    const int32_t fast = Checks::ReadOptionalPositiveInt(context, 1, 12, "fastperiod");
    const int32_t slow = Checks::ReadOptionalPositiveInt(context, 2, 26, "slowperiod");
    const int32_t signal = Checks::ReadOptionalPositiveInt(context, 3, 9, "signalperiod");
    // outputIndex is kept out of the key. This way the MACD line, signal and histogram operators
    // built with equal periods get the same key and share one computation.
    std::string key = "MACD" + Part(int64_t{fast}) + Part(int64_t{slow}) + Part(int64_t{signal});
    // The captures are by value, so the operator keeps its own copies of the name, key and periods
    // rather than depending on the context after this call.
    return TalibSingleOutputBuilders::MakeOperator(
        context, 1, TA_MACD_Lookback(fast, slow, signal),
        [name = context.Name, key = std::move(key), outputIndex, fast, slow, signal](Inputs in, int32_t n,
                                                                                     Scope* scope) {
            return TalibOperatorMath::RunTripleShared(
                scope, key, name, n, outputIndex, in,
                [&](TalibInputRange range, double* macd, double* signalLine, double* hist, TalibOutputRange& out) {
                    // TA_MACD writes its results packed from the start of each buffer and reports
                    // the first result's row in BeginIndex and the number of results in
                    // ElementCount. The shared runner then moves them onto their rows.
                    return TA_MACD(range.StartIndex, range.EndIndex, in[0].data(), fast, slow, signal, &out.BeginIndex,
                                   &out.ElementCount, macd, signalLine, hist);
                });
        });
}

Core::FactorOperatorPtr TalibMultiOutputBuilders::BuildBbands(const Context& context, int32_t outputIndex)
{
    Checks::RequireExprRange(context, 1, 5);
    const int32_t period = Checks::ReadOptionalPositiveInt(context, 1, 5, "timeperiod");
    const double up = Checks::ReadOptionalFiniteDouble(context, 2, 2.0, "nbdevup");
    const double down = Checks::ReadOptionalFiniteDouble(context, 3, 2.0, "nbdevdn");
    const TA_MAType maType = Checks::ReadOptionalMaType(context, 4, TA_MAType_SMA, "matype");
    // A period below 2 gets lookback -1 without calling TA_MA_Lookback. For example, period 5 with
    // the default SMA asks TA_MA_Lookback(5, TA_MAType_SMA).
    const int32_t lookback = period < 2 ? -1 : TA_MA_Lookback(period, maType);
    // Both deviations and the MA type are part of the key. The bands depend on all of them, so
    // only siblings that agree on every constant share a result.
    std::string key = "BBANDS" + Part(int64_t{period}) + Part(up) + Part(down) + Part(int64_t{maType});
    return TalibSingleOutputBuilders::MakeOperator(
        context, 1, lookback,
        [name = context.Name, key = std::move(key), outputIndex, period, up, down, maType](Inputs in, int32_t n,
                                                                                           Scope* scope) {
            return TalibOperatorMath::RunTripleShared(
                scope, key, name, n, outputIndex, in,
                [&](TalibInputRange range, double* upper, double* middle, double* lower, TalibOutputRange& out) {
                    return TA_BBANDS(range.StartIndex, range.EndIndex, in[0].data(), period, up, down, maType,
                                     &out.BeginIndex, &out.ElementCount, upper, middle, lower);
                });
        });
}

Core::FactorOperatorPtr TalibMultiOutputBuilders::BuildStoch(const Context& context, int32_t outputIndex)
{
    // STOCH takes high, low and close at positions 0 to 2, so its constants start at position 3.
    // That allows 3 to 8 arguments in total.
    Checks::RequireExprRange(context, 3, 8);
    const int32_t fastK = Checks::ReadOptionalPositiveInt(context, 3, 5, "fastk");
    const int32_t slowK = Checks::ReadOptionalPositiveInt(context, 4, 3, "slowk");
    const TA_MAType slowKType = Checks::ReadOptionalMaType(context, 5, TA_MAType_SMA, "slowk_matype");
    const int32_t slowD = Checks::ReadOptionalPositiveInt(context, 6, 3, "slowd");
    const TA_MAType slowDType = Checks::ReadOptionalMaType(context, 7, TA_MAType_SMA, "slowd_matype");
    std::string key = "STOCH" + Part(int64_t{fastK}) + Part(int64_t{slowK}) + Part(int64_t{slowKType}) +
                      Part(int64_t{slowD}) + Part(int64_t{slowDType});
    // There are three input series. In order, in[0], in[1] and in[2] reach TA_STOCH as inHigh,
    // inLow and inClose.
    return TalibSingleOutputBuilders::MakeOperator(
        context, 3, TA_STOCH_Lookback(fastK, slowK, slowKType, slowD, slowDType),
        [name = context.Name, key = std::move(key), outputIndex, fastK, slowK, slowKType, slowD,
         slowDType](Inputs in, int32_t n, Scope* scope) {
            // RunDoubleShared maps outputIndex 0 to slow K and any other value to slow D, so an
            // index of 5 would still yield D.
            return TalibOperatorMath::RunDoubleShared(
                scope, key, name, n, outputIndex, in,
                [&](TalibInputRange range, double* k, double* d, TalibOutputRange& out) {
                    return TA_STOCH(range.StartIndex, range.EndIndex, in[0].data(), in[1].data(), in[2].data(), fastK,
                                    slowK, slowKType, slowD, slowDType, &out.BeginIndex, &out.ElementCount, k, d);
                });
        });
}

Core::FactorOperatorPtr TalibMultiOutputBuilders::BuildAroon(const Context& context, int32_t outputIndex)
{
    // Reads the period that follows the two input series (high and low), with a default of 14.
    const int32_t period = TalibSingleOutputBuilders::ReadTrailingPeriod(context, 2, 14);
    std::string key = "AROON" + Part(int64_t{period});
    return TalibSingleOutputBuilders::MakeOperator(
        context, 2, period < 2 ? -1 : period,
        [name = context.Name, key = std::move(key), outputIndex, period](Inputs in, int32_t n, Scope* scope) {
            return TalibOperatorMath::RunDoubleShared(
                scope, key, name, n, outputIndex, in,
                [&](TalibInputRange range, double* down, double* up, TalibOutputRange& out) {
                    // TA_AROON fills down before up, which matches outputs 0 and 1 as documented
                    // in the header.
                    return TA_AROON(range.StartIndex, range.EndIndex, in[0].data(), in[1].data(), period,
                                    &out.BeginIndex, &out.ElementCount, down, up);
                });
        });
}

Core::FactorOperatorPtr TalibMultiOutputBuilders::BuildMama(const Context& context, int32_t outputIndex)
{
    Checks::RequireExprRange(context, 1, 3);
    const double fastLimit = Checks::ReadOptionalFiniteDouble(context, 1, 0.5, "fastlimit");
    const double slowLimit = Checks::ReadOptionalFiniteDouble(context, 2, 0.05, "slowlimit");
    // Written as !(x > 0.0) so that a NaN limit is rejected along with zero and negative values.
    if (!(fastLimit > 0.0) || !(slowLimit > 0.0)) {
        throw Platform::ArgumentOutOfRangeException("ctx", "fastlimit and slowlimit must be > 0.");
    }
    std::string key = "MAMA" + Part(fastLimit) + Part(slowLimit);
    // TA_MAMA_Lookback is not called here. The lookback is a fixed 32 plus the configured MAMA
    // unstable period, combined through AddLookback.
    const int32_t lookback = TalibSingleOutputBuilders::AddLookback(32, Operators::TalibUnstablePeriods::Mama());
    return TalibSingleOutputBuilders::MakeOperator(
        context, 1, lookback,
        [name = context.Name, key = std::move(key), outputIndex, fastLimit, slowLimit](Inputs in, int32_t n,
                                                                                       Scope* scope) {
            return TalibOperatorMath::RunDoubleShared(
                scope, key, name, n, outputIndex, in,
                [&](TalibInputRange range, double* mama, double* fama, TalibOutputRange& out) {
                    return TA_MAMA(range.StartIndex, range.EndIndex, in[0].data(), fastLimit, slowLimit,
                                   &out.BeginIndex, &out.ElementCount, mama, fama);
                });
        });
}

} // namespace Lumo::Factor::Extension
