/*
 * Builds the TA-Lib operators whose values TalibCompatOperators computes instead of TA-Lib. Each
 * public builder reads its periods and constants from the create context and picks a lookback,
 * either TA-Lib's own lookback function or a rule written here. It then passes a lambda capturing
 * those values to InHouse, which wraps it through TalibSingleOutputBuilders::MakeOperator. The
 * plus and minus variants of DI and of DM each share one private builder, switched by a flag.
 */
#include "Lumo.Factor.Extension/Operators/Talib/TalibInHouseBuilders.h"

#include "Lumo.Factor.Extension/ExtensionArgumentChecks.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibCompatOperators.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibNative.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibSingleOutputBuilders.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibUnstablePeriods.h"

#include <utility>

namespace Lumo::Factor::Extension {

namespace {

using Checks = ExtensionArgumentChecks;
using Operators::TalibCompatOperators;
using Inputs = Operators::TalibFunctionOperator::Inputs;

// The whole input arrays go to the in-house function, which takes the row count from them.
template <class Compute>
Core::FactorOperatorPtr InHouse(const Core::FactorOperatorCreateContext& context, int32_t seriesInputs,
                                int32_t lookback, Compute compute)
{
    // compute is moved into the lambda, so the operator owns its captured periods; the count and
    // scope arguments are ignored.
    return TalibSingleOutputBuilders::MakeOperator(
        context, seriesInputs, lookback,
        [compute = std::move(compute)](Inputs in, int32_t, Core::FactorEvaluationScope*) { return compute(in); });
}

// -1 (no extra rows) below 2, else the rule's lookback.
int32_t FromTwo(int32_t period, int32_t lookback)
{
    // Example: period 1 gives -1 whatever the rule says, and period 14 with a rule lookback of 13
    // gives 13. FromTwo only replaces the rule below 2 and never adds to it.
    return period < 2 ? -1 : lookback;
}

Core::FactorOperatorPtr BuildDirectionalIndicator(const Core::FactorOperatorCreateContext& context, bool plus)
{
    // The lambda passes in[0], in[1] and in[2] as high, low and close, so the first three
    // arguments must come in that order. 14 is passed for the period.
    const int32_t period = TalibSingleOutputBuilders::ReadTrailingPeriod(context, 3, 14);
    // The same flag picks the TA-Lib lookback and the indicator, so the window always matches the
    // variant being built.
    const int32_t lookback = plus ? TA_PLUS_DI_Lookback(period) : TA_MINUS_DI_Lookback(period);
    return InHouse(context, 3, lookback, [period, plus](Inputs in) {
        return TalibCompatOperators::DirectionalIndicator(in[0].span(), in[1].span(), in[2].span(), period, plus);
    });
}

Core::FactorOperatorPtr BuildDirectionalMovement(const Core::FactorOperatorCreateContext& context, bool plus)
{
    // Two series, high then low; the flag selects both PLUS_DM or MINUS_DM and the matching TA-Lib
    // lookback.
    const int32_t period = TalibSingleOutputBuilders::ReadTrailingPeriod(context, 2, 14);
    const int32_t lookback = plus ? TA_PLUS_DM_Lookback(period) : TA_MINUS_DM_Lookback(period);
    return InHouse(context, 2, lookback, [period, plus](Inputs in) {
        return TalibCompatOperators::DirectionalMovement(in[0].span(), in[1].span(), period, plus);
    });
}

} // namespace

Core::FactorOperatorPtr TalibInHouseBuilders::BuildAd(const Context& context)
{
    // AD takes high, low, close and volume in that order and asks for no extra history rows.
    Checks::Require(context, 4, 0);
    return InHouse(context, 4, 0, [](Inputs in) {
        return TalibCompatOperators::Ad(in[0].span(), in[1].span(), in[2].span(), in[3].span());
    });
}

Core::FactorOperatorPtr TalibInHouseBuilders::BuildAdOsc(const Context& context)
{
    // Four to six expressions: the four series, then optional fast (argument 4, default 3) and
    // slow (argument 5, default 10) periods, each read as a positive int.
    Checks::RequireExprRange(context, 4, 6);
    const int32_t fast = Checks::ReadOptionalPositiveInt(context, 4, 3, "fastperiod");
    const int32_t slow = Checks::ReadOptionalPositiveInt(context, 5, 10, "slowperiod");
    return InHouse(context, 4, TA_ADOSC_Lookback(fast, slow), [fast, slow](Inputs in) {
        return TalibCompatOperators::AdOsc(in[0].span(), in[1].span(), in[2].span(), in[3].span(), fast, slow);
    });
}

Core::FactorOperatorPtr TalibInHouseBuilders::BuildDx(const Context& context)
{
    const int32_t period = TalibSingleOutputBuilders::ReadTrailingPeriod(context, 3, 14);
    // The lookback combines the period with the DX unstable period through AddLookback. A period
    // below 2 needs no extra rows, so period 1 gives -1.
    const int32_t lookback =
        FromTwo(period, TalibSingleOutputBuilders::AddLookback(period, Operators::TalibUnstablePeriods::Dx()));
    return InHouse(context, 3, lookback, [period](Inputs in) {
        return TalibCompatOperators::Dx(in[0].span(), in[1].span(), in[2].span(), period);
    });
}

Core::FactorOperatorPtr TalibInHouseBuilders::BuildAdx(const Context& context)
{
    const int32_t period = TalibSingleOutputBuilders::ReadTrailingPeriod(context, 3, 14);
    // Unlike DX, ADX uses TA-Lib's lookback function directly, with no FromTwo guard.
    return InHouse(context, 3, TA_ADX_Lookback(period), [period](Inputs in) {
        return TalibCompatOperators::Adx(in[0].span(), in[1].span(), in[2].span(), period);
    });
}

Core::FactorOperatorPtr TalibInHouseBuilders::BuildPlusDi(const Context& context)
{
    return BuildDirectionalIndicator(context, true);
}

Core::FactorOperatorPtr TalibInHouseBuilders::BuildMinusDi(const Context& context)
{
    return BuildDirectionalIndicator(context, false);
}

Core::FactorOperatorPtr TalibInHouseBuilders::BuildPlusDm(const Context& context)
{
    return BuildDirectionalMovement(context, true);
}

Core::FactorOperatorPtr TalibInHouseBuilders::BuildMinusDm(const Context& context)
{
    return BuildDirectionalMovement(context, false);
}

Core::FactorOperatorPtr TalibInHouseBuilders::BuildStdDev(const Context& context)
{
    // One series, then optional timeperiod (default 5) and finite nbdev (default 1.0). Period 5
    // gives lookback 4, and period 1 gives -1.
    Checks::RequireExprRange(context, 1, 3);
    const int32_t period = Checks::ReadOptionalPositiveInt(context, 1, 5, "timeperiod");
    const double nbDev = Checks::ReadOptionalFiniteDouble(context, 2, 1.0, "nbdev");
    return InHouse(context, 1, FromTwo(period, period - 1),
                   [period, nbDev](Inputs in) { return TalibCompatOperators::StdDev(in[0].span(), period, nbDev); });
}

Core::FactorOperatorPtr TalibInHouseBuilders::BuildTaVar(const Context& context)
{
    const int32_t period = TalibSingleOutputBuilders::ReadTrailingPeriod(context, 1, 5);
    // There is no FromTwo guard here: period 5 gives lookback 4, and period 1 gives 0.
    return InHouse(context, 1, period - 1,
                   [period](Inputs in) { return TalibCompatOperators::Var(in[0].span(), period); });
}

Core::FactorOperatorPtr TalibInHouseBuilders::BuildBeta(const Context& context)
{
    const int32_t period = TalibSingleOutputBuilders::ReadTrailingPeriod(context, 2, 5);
    // Beta asks for one row more than Correl at the same period: period 5 gives lookback 5, where
    // Correl gives 4.
    return InHouse(context, 2, period,
                   [period](Inputs in) { return TalibCompatOperators::Beta(in[0].span(), in[1].span(), period); });
}

Core::FactorOperatorPtr TalibInHouseBuilders::BuildCorrel(const Context& context)
{
    const int32_t period = TalibSingleOutputBuilders::ReadTrailingPeriod(context, 2, 30);
    // The default period 30 gives lookback 29.
    return InHouse(context, 2, period - 1,
                   [period](Inputs in) { return TalibCompatOperators::Correl(in[0].span(), in[1].span(), period); });
}

Core::FactorOperatorPtr TalibInHouseBuilders::BuildSar(const Context& context)
{
    // High and low, then optional finite acceleration (argument 2, default 0.02) and maximum
    // (argument 3, default 0.2). The lookback stays at one row whatever their values.
    Checks::RequireExprRange(context, 2, 4);
    const double acceleration = Checks::ReadOptionalFiniteDouble(context, 2, 0.02, "acceleration");
    const double maximum = Checks::ReadOptionalFiniteDouble(context, 3, 0.2, "maximum");
    return InHouse(context, 2, 1, [acceleration, maximum](Inputs in) {
        return TalibCompatOperators::Sar(in[0].span(), in[1].span(), acceleration, maximum);
    });
}

Core::FactorOperatorPtr TalibInHouseBuilders::BuildMidPoint(const Context& context)
{
    const int32_t period = TalibSingleOutputBuilders::ReadTrailingPeriod(context, 1, 14);
    // Period 14 gives lookback 13; period 1 gives -1 through FromTwo.
    return InHouse(context, 1, FromTwo(period, period - 1),
                   [period](Inputs in) { return TalibCompatOperators::MidPoint(in[0].span(), period); });
}

Core::FactorOperatorPtr TalibInHouseBuilders::BuildMidPrice(const Context& context)
{
    const int32_t period = TalibSingleOutputBuilders::ReadTrailingPeriod(context, 2, 14);
    // Same lookback rule as MidPoint, applied to two series, high then low.
    return InHouse(context, 2, FromTwo(period, period - 1),
                   [period](Inputs in) { return TalibCompatOperators::MidPrice(in[0].span(), in[1].span(), period); });
}

} // namespace Lumo::Factor::Extension
