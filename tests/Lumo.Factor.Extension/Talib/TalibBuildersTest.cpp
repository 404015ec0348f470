// The builders of the TA-Lib set: argument checks and their messages through the
// engine's compiler, lookbacks worked out at build time, the cache keys that let
// sibling outputs share a computation, and evaluation over instruments of 0 rows.
#include "Lumo.Factor.Extension/Operators/Talib/TalibOutputCache.h"
#include "TalibTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Lumo::Factor::Extension {
namespace {

using Operators::TalibOutputCache;
using Testing::Build;
using Testing::Call;
using Testing::Field;
using Testing::MessageOf;
using Testing::Num;

// One call of every name with the fewest arguments it takes.
const std::vector<std::string> EveryName{"TSAtr($high, $low, $close)",
                                         "TSMama($close)",
                                         "TSFama($close)",
                                         "TSRsi($close)",
                                         "TSAd($high, $low, $close, $volume)",
                                         "TSAdOsc($high, $low, $close, $volume)",
                                         "TSObv($close, $volume)",
                                         "TSMfi($high, $low, $close, $volume)",
                                         "TSMom($close)",
                                         "TSRoc($close)",
                                         "TSTrix($close)",
                                         "TSMacd($close)",
                                         "TSMacdSig($close)",
                                         "TSMacdHist($close)",
                                         "TSAdx($high, $low, $close)",
                                         "TSCci($high, $low, $close)",
                                         "TSDx($high, $low, $close)",
                                         "TSPlusDi($high, $low, $close)",
                                         "TSMinusDi($high, $low, $close)",
                                         "TSPlusDm($high, $low)",
                                         "TSMinusDm($high, $low)",
                                         "TSTrange($high, $low, $close)",
                                         "TSBeta($open, $close)",
                                         "TSCorrel($open, $close)",
                                         "TSLinReg($close)",
                                         "TSLinRegAngle($close)",
                                         "TSLinRegInt($close)",
                                         "TSLinRegSlope($close)",
                                         "TSStdDev($close)",
                                         "TSTaVar($close)",
                                         "TSBop($open, $high, $low, $close)",
                                         "TSTrima($close)",
                                         "TSTema($close)",
                                         "TSBbUp($close)",
                                         "TSBbMid($close)",
                                         "TSBbLow($close)",
                                         "TSSar($high, $low)",
                                         "TSSarExt($high, $low)",
                                         "TSTaWma($close)",
                                         "TSDema($close)",
                                         "TSKama($close)",
                                         "TSMidPoint($close)",
                                         "TSMidPrice($high, $low)",
                                         "TSTsf($close)",
                                         "TSApo($close)",
                                         "TSCmo($close)",
                                         "TSPpo($close)",
                                         "TSRocP($close)",
                                         "TSRocR($close)",
                                         "TSAroonUp($high, $low)",
                                         "TSAroonDown($high, $low)",
                                         "TSAroonOsc($high, $low)",
                                         "TSStochK($high, $low, $close)",
                                         "TSStochD($high, $low, $close)"};

// Formulas go through a full extension engine, so the checks run as they do for a host. The cases
// cover count mismatches, string arguments, non-positive periods, non-literal and non-integer
// constants, non-finite values and unsupported MA type codes, each with its exact message. TSMama
// reports its two limits together under the parameter 'ctx'.
TEST(TalibBuildersTest, ArgumentChecksAndTheirMessages)
{
    // One engine serves every case; compiling a formula that fails must leave it usable for the
    // next.
    const auto engine = Testing::ExtensionEngine();
    const std::vector<std::pair<std::string, std::string>> cases{
        {"TSRsi($close, 5, 6)", "TSRsi expects 1..2 expression args and 0 string args, got 3 expr and 0 string."},
        {"TSRsi($close, 'x')", "TSRsi expects 1..2 expression args and 0 string args, got 1 expr and 1 string."},
        {"TSRsi($close, 0)", "timeperiod must be > 0. (Parameter 'timeperiod')"},
        {"TSRsi($close, -3)", "timeperiod must be > 0. (Parameter 'timeperiod')"},
        {"TSRsi($close, $n)", "TSRsi argument 1 must be a numeric literal."},
        {"TSRsi($close, 2.5)", "Expected an integer, got 2.5. (Parameter 'v')"},
        {"TSCci($high, $low, $close, 0)", "timeperiod must be > 0. (Parameter 'timeperiod')"},
        {"TSAroonOsc($high, $low, 3, 4)",
         "TSAroonOsc expects 2..3 expression args and 0 string args, got 4 expr and 0 string."},
        {"TSApo($close, 0)", "fastperiod must be > 0. (Parameter 'fastperiod')"},
        {"TSPpo($close, 12, -1)", "slowperiod must be > 0. (Parameter 'slowperiod')"},
        {"TSApo($close, 12, 26, 9)", "Unsupported MA type code: 9. (Parameter 'matype')"},
        {"TSAdOsc($high, $low, $close, $volume, 3, 0)", "slowperiod must be > 0. (Parameter 'slowperiod')"},
        {"TSAd($high, $low, $close)", "TSAd expects 4 expression args and 0 string args, got 3 expr and 0 string."},
        {"TSObv($close, $volume, 5)", "TSObv expects 2 expression args and 0 string args, got 3 expr and 0 string."},
        {"TSTrange($high, $low)", "TSTrange expects 3 expression args and 0 string args, got 2 expr and 0 string."},
        {"TSBop($open, $high, $low, $close, 'x')",
         "TSBop expects 4 expression args and 0 string args, got 4 expr and 1 string."},
        {"TSTaVar($close, 5, 1)", "TSTaVar expects 1..2 expression args and 0 string args, got 3 expr and 0 string."},
        {"TSStdDev($close, 5, NaN)", "Value must be a finite number. (Parameter 'v')"},
        {"TSSar($high, $low, Inf)", "Value must be a finite number. (Parameter 'v')"},
        {"TSSarExt($high, $low, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
         "TSSarExt expects 2..10 expression args and 0 string args, got 11 expr and 0 string."},
        {"TSMacd($close, 12, 26, 0)", "signalperiod must be > 0. (Parameter 'signalperiod')"},
        {"TSBbUp($close, 5, 2, 2, 9)", "Unsupported MA type code: 9. (Parameter 'matype')"},
        {"TSBbUp($close, 5, $x)", "TSBbUp argument 2 must be a numeric literal."},
        {"TSStochK($high, $low, $close, 0)", "fastk must be > 0. (Parameter 'fastk')"},
        {"TSStochK($high, $low, $close, 5, 0)", "slowk must be > 0. (Parameter 'slowk')"},
        {"TSStochD($high, $low, $close, 5, 3, -1)", "Unsupported MA type code: -1. (Parameter 'slowk_matype')"},
        {"TSStochD($high, $low, $close, 5, 3, 0, 0)", "slowd must be > 0. (Parameter 'slowd')"},
        {"TSStochD($high, $low, $close, 5, 3, 0, 3, 9)", "Unsupported MA type code: 9. (Parameter 'slowd_matype')"},
        {"TSAroonUp($high, $low, 0)", "timeperiod must be > 0. (Parameter 'timeperiod')"},
        {"TSMama($close, 0)", "fastlimit and slowlimit must be > 0. (Parameter 'ctx')"},
        {"TSMama($close, 0.5, -0.1)", "fastlimit and slowlimit must be > 0. (Parameter 'ctx')"},
        {"TSMama($close, 0.5, 0.05, 1)",
         "TSMama expects 1..3 expression args and 0 string args, got 4 expr and 0 string."},
        {"TSFama($close, NaN)", "Value must be a finite number. (Parameter 'v')"},
        {"TSBeta($open, $close, 0)", "timeperiod must be > 0. (Parameter 'timeperiod')"},
        {"TSPlusDm($high, $low, -2)", "timeperiod must be > 0. (Parameter 'timeperiod')"},
    };
    // MessageOf captures the compile-time exception; a formula that compiled would give "no error"
    // and fail the comparison.
    for (const auto& [formula, message] : cases) {
        // Streaming the formula names the failing case in the test output.
        EXPECT_EQ(MessageOf([&] { engine->Compile(formula); }), message) << formula;
    }
}

// Build creates the operator from a hand-made call without an engine, and Lookback is read from it
// directly. The fixed numbers are lookbacks at default periods, and Num(1) gives -1 for several
// functions. The remaining expectations use TA-Lib's own lookback functions with the same
// constants, so builder defaults and TA-Lib agree.
TEST(TalibBuildersTest, LookbacksWorkedOutAtBuildTime)
{
    // One non-literal argument, reused for every expression slot, since only the count and the
    // literals matter for the lookback.
    const auto x = Field();
    const std::vector<std::pair<Core::FactorOperatorCreateContext, int32_t>> cases{
        {Call("TSStdDev", {x}), 4},
        {Call("TSTaVar", {x}), 4},
        {Call("TSBeta", {x, x}), 5},
        {Call("TSCorrel", {x, x}), 29},
        {Call("TSMidPoint", {x}), 13},
        {Call("TSMidPrice", {x, x}), 13},
        {Call("TSDx", {x, x, x}), 14},
        {Call("TSAtr", {x, x, x}), 14},
        {Call("TSMfi", {x, x, x, x}), 14},
        {Call("TSTrange", {x, x, x}), 1},
        {Call("TSSar", {x, x}), 1},
        {Call("TSSarExt", {x, x}), 1},
        {Call("TSAd", {x, x, x, x}), 0},
        {Call("TSObv", {x, x}), 0},
        {Call("TSBop", {x, x, x, x}), 0},
        {Call("TSStdDev", {x, Num(1)}), -1},
        {Call("TSStdDev", {x, Num(5), Num(-2)}), 4},
        {Call("TSMidPoint", {x, Num(1)}), -1},
        {Call("TSMidPrice", {x, x, Num(1)}), -1},
        {Call("TSTaVar", {x, Num(1)}), 0},
        {Call("TSMfi", {x, x, x, x, Num(1)}), -1},
        {Call("TSDx", {x, x, x, Num(1)}), -1},
        {Call("TSAroonUp", {x, x, Num(1)}), -1},
        {Call("TSAroonDown", {x, x}), 14},
        {Call("TSBbMid", {x, Num(1)}), -1},
        {Call("TSBbUp", {x}), TA_MA_Lookback(5, TA_MAType_SMA)},
        {Call("TSBbLow", {x, Num(20), Num(2), Num(2), Num(1)}), TA_MA_Lookback(20, TA_MAType_EMA)},
        {Call("TSMama", {x}), 32},
        {Call("TSFama", {x, Num(0.3), Num(0.1)}), 32},
        {Call("TSRsi", {x}), TA_RSI_Lookback(14)},
        {Call("TSRsi", {x, Num(1)}), -1},
        {Call("TSMacd", {x}), TA_MACD_Lookback(12, 26, 9)},
        {Call("TSStochK", {x, x, x, Num(14)}), TA_STOCH_Lookback(14, 3, TA_MAType_SMA, 3, TA_MAType_SMA)},
        {Call("TSApo", {x, Num(26), Num(12)}), TA_APO_Lookback(26, 12, TA_MAType_SMA)},
        {Call("TSAdOsc", {x, x, x, x}), TA_ADOSC_Lookback(3, 10)},
        {Call("TSAdx", {x, x, x}), TA_ADX_Lookback(14)},
        {Call("TSPlusDi", {x, x, x, Num(7)}), TA_PLUS_DI_Lookback(7)},
        {Call("TSMinusDm", {x, x, Num(7)}), TA_MINUS_DM_Lookback(7)},
        // Huge periods: sums saturate instead of overflowing; TA-Lib's lookbacks report -1.
        {Call("TSAtr", {x, x, x, Num(2147483647)}), 2147483647},
        {Call("TSDx", {x, x, x, Num(3e9)}), 2147483647},
        {Call("TSBeta", {x, x, Num(2147483647)}), 2147483647},
        {Call("TSRsi", {x, Num(2147483647)}), -1},
    };
    for (const auto& [context, lookback] : cases) {
        // A null operator would mean the name has no builder, so the remaining checks for that
        // case are skipped.
        const auto op = Build(context);
        ASSERT_NE(op, nullptr) << context.Name;
        EXPECT_EQ(op->Lookback(), lookback) << context.Name << " with " << context.ExpressionCount << " args";
        // The built operator keeps the call's expression count, literals included, which Evaluate
        // later checks against the series it receives.
        EXPECT_EQ(op->ExpressionCount(), context.ExpressionCount);
    }
    // Child window sizes {3, 1} and {0, 2}, used to show how an operator's lookback combines with
    // its inputs'.
    const std::vector<Core::FactorWindowSize> children{{3, 1}, {0, 2}};
    // With only the first child, TSRsi's lookback plus the child's 3 gives 17, and the second
    // field stays 1.
    EXPECT_EQ(Build(Call("TSRsi", {x}))->GetExtendedWindowSize(std::span(children).first(1)),
              (Core::FactorWindowSize{17, 1}));
    // TSMidPrice with period 1 has lookback -1, which adds nothing: the result {3, 2} is the
    // larger of each field over the two children.
    EXPECT_EQ(Build(Call("TSMidPrice", {x, x, Num(1)}))->GetExtendedWindowSize(children),
              (Core::FactorWindowSize{3, 2}));
    // The lookback 2147483647 plus the child's 3 saturates at 2147483647 instead of wrapping
    // negative.
    EXPECT_EQ(Build(Call("TSAtr", {x, x, x, Num(2147483647)}))->GetExtendedWindowSize(children),
              (Core::FactorWindowSize{2147483647, 2}));
}

// The keys of the multi-output names, seen in the cache after one output was computed on
// fresh arrays (a new entry: two further uses of three outputs, one of two).
TEST(TalibBuildersTest, SiblingsShareOneCacheKeyPerFunctionAndConstants)
{
    const Testing::Bars bars(120);
    Core::FactorEvaluationScope scope;
    // The context carries the scope, which owns the output caches, so every evaluation in this
    // test shares the same caches.
    const Core::FactorOperatorContext context{bars.Data(), nullptr, &scope};
    // Runs a built operator directly: the given columns become series for the leading arguments,
    // and each remaining argument becomes a scalar series of its literal over 120 rows.
    const auto evaluate = [&](const Core::FactorOperatorCreateContext& call,
                              std::vector<Platform::SharedArray<double>> columns) {
        std::vector<Core::FactorSeries> args;
        for (const auto& column : columns) {
            args.push_back(Core::FactorSeries::From(column));
        }
        for (std::size_t i = columns.size(); i < call.Args.size(); ++i) {
            args.push_back(Core::FactorSeries::Scalar(call.Args[i].Number, 120));
        }
        return Build(call)->Evaluate(context, args);
    };
    const auto x = Field();
    // The three-output cache (MACD, BBANDS) and the two-output cache (STOCH, AROON, MAMA), taken
    // by reference so the entries can be inspected after each evaluation.
    auto& triple = scope.Get<TalibOutputCache<3>>();
    auto& twin = scope.Get<TalibOutputCache<2>>();
    const std::vector<Platform::SharedArray<double>> close{bars.Close};
    const std::vector<Platform::SharedArray<double>> hlc{bars.High, bars.Low, bars.Close};
    const std::vector<Platform::SharedArray<double>> hl{bars.High, bars.Low};

    // A key is the TA-Lib function name followed by its constants, joined with '|'. Defaults are
    // written out in full, as MACD|12|26|9 for a bare TSMacd and BBANDS|5|2|2|0 for a bare TSBbUp.
    // Fractional constants such as 2.5 keep their decimals.
    const std::vector<std::pair<std::string, std::function<void()>>> firsts{
        {"MACD|12|26|9", [&] { evaluate(Call("TSMacd", {x}), close); }},
        {"MACD|8|21|5",
         [&] {
             // TSMacdHist with 8, 21, 5 creates the same kind of entry as TSMacd would, so the key
             // depends on the function and its constants, not on which output was asked for first.
             evaluate(Call("TSMacdHist", {x, Num(8), Num(21), Num(5)}), close);
         }},
        {"BBANDS|5|2|2|0", [&] { evaluate(Call("TSBbUp", {x}), close); }},
        {"BBANDS|20|2.5|1.5|1",
         [&] {
             evaluate(Call("TSBbUp", {x, Num(20), Num(2.5), Num(1.5), Num(1)}), close);
         }},
    };
    for (const auto& [key, run] : firsts) {
        // Each run is the first use of its key, so it computes and stores all outputs.
        run();
        ASSERT_NE(triple.Find(key), nullptr) << key;
        // A fresh three-output entry keeps 2 remaining uses, one for each sibling not yet read.
        EXPECT_EQ(triple.Find(key)->RemainingUses(), 2) << key;
    }
    // TSBbLow with the same constants finds the entry left by TSBbUp and takes one use, leaving 1.
    evaluate(Call("TSBbLow", {x, Num(20), Num(2.5), Num(1.5), Num(1)}), close);
    EXPECT_EQ(triple.Find("BBANDS|20|2.5|1.5|1")->RemainingUses(), 1);

    // STOCH keys hold fastk, slowk, slowk_matype, slowd and slowd_matype in that order; a bare
    // TSStochK uses fastk 5.
    const std::vector<std::pair<std::string, std::function<void()>>> twins{
        {"STOCH|5|3|0|3|0",
         [&] {
             evaluate(Call("TSStochK", {x, x, x}), hlc);
         }},
        {"STOCH|14|3|0|3|0",
         [&] {
             evaluate(Call("TSStochK", {x, x, x, Num(14)}), hlc);
         }},
        {"AROON|14",
         [&] {
             // TSAroonDown opens the AROON|14 entry, which TSAroonUp later consumes.
             evaluate(Call("TSAroonDown", {x, x}), hl);
         }},
        {"MAMA|0.5|0.05", [&] { evaluate(Call("TSMama", {x}), close); }},
        {"MAMA|0.3|0.05",
         [&] {
             evaluate(Call("TSFama", {x, Num(0.3)}), close);
         }},
    };
    for (const auto& [key, run] : twins) {
        run();
        ASSERT_NE(twin.Find(key), nullptr) << key;
        // A fresh two-output entry keeps 1 remaining use, for its single sibling.
        EXPECT_EQ(twin.Find(key)->RemainingUses(), 1) << key;
    }
    // The sibling takes the shared result and the key leaves.
    evaluate(Call("TSAroonUp", {x, x}), hl);
    EXPECT_EQ(twin.Find("AROON|14"), nullptr);
}

// Through the engine, the three MACD outputs evaluated in one scope share one computation. TSMacd
// creates the entry, the same pointer is still there after TSMacdSig, and it is gone after
// TSMacdHist has used the last share.
TEST(TalibBuildersTest, MacdSiblingsOnALoadedFieldShareOneComputation)
{
    const auto engine = Testing::ExtensionEngine();
    const Testing::Bars bars(150);
    const auto data = bars.Data();
    // Three expressions of one request: one scope.
    Core::FactorEvaluationScope scope;
    const auto evaluate = [&](const std::string& formula) {
        // Passing &scope ties the three evaluations to one cache; the other optional arguments are
        // passed as null, empty or false.
        return engine->Compile(formula)->Evaluate(data, nullptr, std::nullopt, std::nullopt, false, &scope);
    };
    auto& cache = scope.Get<Operators::TalibOutputCache<3>>();
    const auto macd = evaluate("TSMacd($close, 6, 13, 4)");
    // The entry pointer is kept so the next step can check it was reused rather than replaced.
    const auto entry = cache.Find("MACD|6|13|4");
    ASSERT_NE(entry, nullptr);
    const auto signal = evaluate("TSMacdSig($close, 6, 13, 4)");
    // The same pointer after TSMacdSig shows that TSMacdSig read the stored entry instead of
    // storing a new one.
    EXPECT_EQ(cache.Find("MACD|6|13|4"), entry);
    const auto hist = evaluate("TSMacdHist($close, 6, 13, 4)");
    // After the third sibling the entry has no uses left and is removed.
    EXPECT_EQ(cache.Find("MACD|6|13|4"), nullptr);
    ASSERT_EQ(hist.Length, 150);
    // Row by row, the histogram equals macd minus signal exactly wherever both are defined, and is
    // NaN where either is not. This ties the three outputs to one consistent computation.
    for (int32_t i = 0; i < 150; ++i) {
        if (std::isnan(macd.Values[static_cast<std::size_t>(i)]) ||
            std::isnan(signal.Values[static_cast<std::size_t>(i)])) {
            EXPECT_TRUE(std::isnan(hist.Values[static_cast<std::size_t>(i)])) << i;
        } else {
            EXPECT_EQ(hist.Values[static_cast<std::size_t>(i)],
                      macd.Values[static_cast<std::size_t>(i)] - signal.Values[static_cast<std::size_t>(i)])
                << i;
        }
    }
}

// The 54 names, each compiled with its fewest arguments, must give an empty result over 0 rows
// rather than throw, and a single value over 1 row.
TEST(TalibBuildersTest, EveryNameOverAnInstrumentOfNoRowsGivesAnEmptyResult)
{
    const auto engine = Testing::ExtensionEngine();
    const Testing::Bars empty(0);
    const Testing::Bars one(1);
    // The size check keeps the list in step with the 54 TA-Lib registrations, so a dropped name
    // fails here.
    ASSERT_EQ(EveryName.size(), 54u);
    for (const std::string& formula : EveryName) {
        const auto compiled = engine->Compile(formula);
        const auto none = compiled->Evaluate(empty.Data());
        // Both the reported Length and the stored values must be empty.
        EXPECT_EQ(none.Length, 0) << formula;
        EXPECT_EQ(none.Values.size(), 0u) << formula;
        const auto single = compiled->Evaluate(one.Data());
        ASSERT_EQ(single.Values.size(), 1u) << formula;
    }
}

// Evaluate checks the series it receives as well as the call it was built from. The number of
// series must match the built expression count, and each series must have as many rows as the
// instrument.
TEST(TalibBuildersTest, EvaluateChecksTheArgumentsItReceives)
{
    const auto op = Build(Call("TSRsi", {Field(), Num(5)}));
    const Testing::Bars bars(30);
    const Core::FactorOperatorContext context{bars.Data(), nullptr};
    const std::vector<Core::FactorSeries> one{Core::FactorSeries::From(bars.Close)};
    // Built with two expressions, the operator refuses a single series.
    EXPECT_EQ(MessageOf([&] { op->Evaluate(context, one); }), "TSRsi expects 2 expression arguments.");
    // An input shorter than the instrument would be read past its end by TA-Lib.
    const std::vector<Core::FactorSeries> shorter{Core::FactorSeries::From(Testing::Bars(20).Close),
                                                  Core::FactorSeries::Scalar(5.0, 30)};
    // A 20-row series against the context's 30 rows is refused, with both counts in the message.
    EXPECT_EQ(MessageOf([&] { op->Evaluate(context, shorter); }), "TSRsi argument 0 has 20 rows, expected 30.");
    // A scalar series input stands for every row.
    const std::vector<Core::FactorSeries> scalar{Core::FactorSeries::Scalar(3.0, 30),
                                                 Core::FactorSeries::Scalar(5.0, 30)};
    // Scalar series of 30 rows pass the length check and give a 30-row result.
    const auto flat = op->Evaluate(context, scalar);
    ASSERT_EQ(flat.Length(), 30);
}

} // namespace
} // namespace Lumo::Factor::Extension
