/*
 * Builds operators for TA-Lib functions with one output. Each builder checks the call's expression
 * count, reads its numeric parameters from the context at build time and derives the operator's
 * lookback from them. It captures those parameters in a function that TalibFunctionOperator runs
 * at evaluation. That function goes through RunSingle, which gives the TA-Lib call its row ranges
 * and output buffer. The generic builders take the TA-Lib call as an adapter; the others call one
 * TA-Lib function directly.
 */
#include "Lumo.Factor.Extension/Operators/Talib/TalibSingleOutputBuilders.h"

#include "Lumo.Factor.Extension/ExtensionArgumentChecks.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibUnstablePeriods.h"
#include "Platform/Checked.h"

#include <array>
#include <memory>
#include <string>
#include <utility>

namespace Lumo::Factor::Extension {

namespace {

using Checks = ExtensionArgumentChecks;
using Operators::TalibInputRange;
using Operators::TalibOperatorMath;
using Operators::TalibOutputRange;
using Inputs = Operators::TalibFunctionOperator::Inputs;

// An operator whose function runs call(inputs, input range, output, output range) through
// RunSingle under the call's name.
template <class Call>
Core::FactorOperatorPtr SingleRun(const Core::FactorOperatorCreateContext& context, int32_t seriesInputs,
                                  int32_t lookback, Call call)
{
    // The name is captured by value. The scope argument is ignored, because RunSingle takes no
    // scope: a single output has no siblings to share with.
    return TalibSingleOutputBuilders::MakeOperator(
        context, seriesInputs, lookback,
        [name = context.Name, call](Inputs in, int32_t n, Core::FactorEvaluationScope*) {
            return TalibOperatorMath::RunSingle(name, n, [&](TalibInputRange range, double* out, TalibOutputRange& r) {
                return call(in, range, out, r);
            });
        });
}

// The generic period builders' steps: the call's argument count, its period (the default when
// absent), then SingleRun over seriesInputs series with the period's lookback, passing
// call(inputs, input range, output, output range, period).
template <class Call>
Core::FactorOperatorPtr PeriodRun(const Core::FactorOperatorCreateContext& context, int32_t fewest, int32_t most,
                                  int32_t periodIndex, int32_t defaultPeriod, std::string_view periodName,
                                  int32_t seriesInputs, Operators::TalibAdapters::PeriodLookback lookback, Call call)
{
    // The count is checked before the period is read, so the period is read only from a call whose
    // expression count is in range.
    Checks::RequireExprRange(context, fewest, most);
    const int32_t period = Checks::ReadOptionalPositiveInt(context, periodIndex, defaultPeriod, periodName);
    // The lookback is fixed once, at build time, from the period the call gave or from the
    // default.
    return SingleRun(context, seriesInputs, lookback(period),
                     [period, call](Inputs in, TalibInputRange range, double* out, TalibOutputRange& outRange) {
                         return call(in, range, out, outRange, period);
                     });
}

} // namespace

Core::FactorOperatorPtr TalibSingleOutputBuilders::MakeOperator(const Context& context, int32_t seriesInputs,
                                                                int32_t lookback,
                                                                Operators::TalibFunctionOperator::Function function)
{
    // Expressions past seriesInputs are the parameters this builder has already read.
    return std::make_shared<Operators::TalibFunctionOperator>(context.Name, std::move(function),
                                                              context.ExpressionCount, seriesInputs, lookback);
}

int32_t TalibSingleOutputBuilders::ReadTrailingPeriod(const Context& context, int32_t seriesInputs,
                                                      int32_t defaultPeriod)
{
    // seriesInputs series, then one optional period right after them. For ATR that means 3 or 4
    // expressions, with the period at expression 3 and 14 by default.
    Checks::RequireExprRange(context, seriesInputs, seriesInputs + 1);
    return Checks::ReadOptionalPositiveInt(context, seriesInputs, defaultPeriod, "timeperiod");
}

int32_t TalibSingleOutputBuilders::AddLookback(int32_t base, int32_t extra) noexcept
{
    // The values are added in 64 bits, so the sum itself cannot overflow before it is narrowed
    // back to int32.
    return Platform::SaturateToInt32(static_cast<int64_t>(base) + extra);
}

Core::FactorOperatorPtr TalibSingleOutputBuilders::BuildUnaryPeriod(const Context& context, int32_t fewest,
                                                                    int32_t most, int32_t periodIndex,
                                                                    int32_t defaultPeriod, std::string_view periodName,
                                                                    Adapters::PeriodLookback lookback,
                                                                    Adapters::UnaryPeriodEval adapter)
{
    // Expression 0 is the only series.
    return PeriodRun(context, fewest, most, periodIndex, defaultPeriod, periodName, 1, lookback,
                     [adapter](Inputs in, TalibInputRange range, double* out, TalibOutputRange& outRange,
                               int32_t period) { return adapter(in[0].data(), range, out, outRange, period); });
}

Core::FactorOperatorPtr TalibSingleOutputBuilders::BuildHlcPeriod(const Context& context, int32_t fewest, int32_t most,
                                                                  int32_t periodIndex, int32_t defaultPeriod,
                                                                  Adapters::PeriodLookback lookback,
                                                                  Adapters::HlcPeriodEval adapter)
{
    return PeriodRun(context, fewest, most, periodIndex, defaultPeriod, "timeperiod", 3, lookback,
                     [adapter](Inputs in, TalibInputRange range, double* out, TalibOutputRange& outRange,
                               int32_t period) {
                         // The three series go to the adapter in expression order.
                         return adapter(in[0].data(), in[1].data(), in[2].data(), range, out, outRange, period);
                     });
}

Core::FactorOperatorPtr TalibSingleOutputBuilders::BuildHlPeriod(const Context& context, int32_t fewest, int32_t most,
                                                                 int32_t periodIndex, int32_t defaultPeriod,
                                                                 Adapters::PeriodLookback lookback,
                                                                 Adapters::HlPeriodEval adapter)
{
    return PeriodRun(context, fewest, most, periodIndex, defaultPeriod, "timeperiod", 2, lookback,
                     [adapter](Inputs in, TalibInputRange range, double* out, TalibOutputRange& outRange,
                               int32_t period) {
                         return adapter(in[0].data(), in[1].data(), range, out, outRange, period);
                     });
}

Core::FactorOperatorPtr TalibSingleOutputBuilders::BuildUnaryFastSlowMa(const Context& context,
                                                                        Adapters::FastSlowMaLookback lookback,
                                                                        Adapters::UnaryFastSlowMaEval adapter)
{
    // The call takes 1 to 4 expressions: a series, then fastperiod at expression 1 (default 12),
    // slowperiod at 2 (default 26) and matype at 3 (default SMA). The lookback depends on all
    // three.
    Checks::RequireExprRange(context, 1, 4);
    const int32_t fast = Checks::ReadOptionalPositiveInt(context, 1, 12, "fastperiod");
    const int32_t slow = Checks::ReadOptionalPositiveInt(context, 2, 26, "slowperiod");
    const TA_MAType maType = Checks::ReadOptionalMaType(context, 3, TA_MAType_SMA, "matype");
    return SingleRun(
        context, 1, lookback(fast, slow, maType),
        [fast, slow, maType, adapter](Inputs in, TalibInputRange range, double* out, TalibOutputRange& outRange) {
            return adapter(in[0].data(), range, out, outRange, fast, slow, maType);
        });
}

Core::FactorOperatorPtr TalibSingleOutputBuilders::BuildAtr(const Context& context)
{
    const int32_t period = ReadTrailingPeriod(context, 3, 14);
    // The lookback is the period plus ATR's unstable period. For example, the default 14 with an
    // unstable period of 5 gives 19.
    const int32_t lookback = AddLookback(period, Operators::TalibUnstablePeriods::Atr());
    return SingleRun(context, 3, lookback,
                     [period](Inputs in, TalibInputRange range, double* out, TalibOutputRange& outRange) {
                         return TA_ATR(range.StartIndex, range.EndIndex, in[0].data(), in[1].data(), in[2].data(),
                                       period, &outRange.BeginIndex, &outRange.ElementCount, out);
                     });
}

Core::FactorOperatorPtr TalibSingleOutputBuilders::BuildMfi(const Context& context)
{
    const int32_t period = ReadTrailingPeriod(context, 4, 14);
    // A period below 2 gives a lookback of -1 instead of the sum. For example, period 1 gives -1,
    // and period 14 with an unstable period of 0 gives 14.
    const int32_t lookback = period < 2 ? -1 : AddLookback(period, Operators::TalibUnstablePeriods::Mfi());
    return SingleRun(context, 4, lookback,
                     [period](Inputs in, TalibInputRange range, double* out, TalibOutputRange& outRange) {
                         return TA_MFI(range.StartIndex, range.EndIndex, in[0].data(), in[1].data(), in[2].data(),
                                       in[3].data(), period, &outRange.BeginIndex, &outRange.ElementCount, out);
                     });
}

Core::FactorOperatorPtr TalibSingleOutputBuilders::BuildObv(const Context& context)
{
    // Two series and no parameters; the lookback is 0.
    Checks::Require(context, 2, 0);
    return SingleRun(context, 2, 0, [](Inputs in, TalibInputRange range, double* out, TalibOutputRange& outRange) {
        return TA_OBV(range.StartIndex, range.EndIndex, in[0].data(), in[1].data(), &outRange.BeginIndex,
                      &outRange.ElementCount, out);
    });
}

Core::FactorOperatorPtr TalibSingleOutputBuilders::BuildTrange(const Context& context)
{
    Checks::Require(context, 3, 0);
    // Three series and no parameters, but a lookback of 1, unlike OBV and BOP.
    return SingleRun(context, 3, 1, [](Inputs in, TalibInputRange range, double* out, TalibOutputRange& outRange) {
        return TA_TRANGE(range.StartIndex, range.EndIndex, in[0].data(), in[1].data(), in[2].data(),
                         &outRange.BeginIndex, &outRange.ElementCount, out);
    });
}

Core::FactorOperatorPtr TalibSingleOutputBuilders::BuildBop(const Context& context)
{
    Checks::Require(context, 4, 0);
    // Four series and no parameters; the lookback is 0.
    return SingleRun(context, 4, 0, [](Inputs in, TalibInputRange range, double* out, TalibOutputRange& outRange) {
        return TA_BOP(range.StartIndex, range.EndIndex, in[0].data(), in[1].data(), in[2].data(), in[3].data(),
                      &outRange.BeginIndex, &outRange.ElementCount, out);
    });
}

Core::FactorOperatorPtr TalibSingleOutputBuilders::BuildSarExt(const Context& context)
{
    // TA_SAREXT's eight parameters in the order they are passed. Entry i is read from expression i
    // + 2, after the two series, so "accelerationShort" comes from expression 8.
    static constexpr std::array<std::string_view, 8> Names{
        "startValue",          "offsetOnReverse",       "accelerationInitLong", "accelerationLong",
        "accelerationMaxLong", "accelerationInitShort", "accelerationShort",    "accelerationMaxShort"};
    // Two series plus up to eight optional parameters; each absent one is read as 0.0.
    Checks::RequireExprRange(context, 2, 10);
    std::array<double, 8> p{};
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = Checks::ReadOptionalFiniteDouble(context, static_cast<int32_t>(i) + 2, 0.0, Names[i]);
    }
    // The lookback is 1 whatever the parameters are. p is captured by value, so the operator keeps
    // its own copy of the eight values.
    return SingleRun(context, 2, 1, [p](Inputs in, TalibInputRange range, double* out, TalibOutputRange& outRange) {
        return TA_SAREXT(range.StartIndex, range.EndIndex, in[0].data(), in[1].data(), p[0], p[1], p[2], p[3], p[4],
                         p[5], p[6], p[7], &outRange.BeginIndex, &outRange.ElementCount, out);
    });
}

} // namespace Lumo::Factor::Extension
