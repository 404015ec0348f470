// The compatibility set's registration and factories, compiled through a real engine:
// defaults (seen through the extents they give), argument guessing, and every check's text.
#include "Lumo.Factor.Extension/Compat/XaCompatTestSupport.h"
#include "Lumo.Factor.Extension/FactorExtensionRegistry.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaInvOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaTsZscoreOperator.h"
#include "Platform/Checked.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Lumo::Factor::Extension {
namespace {

using Testing::CompatEngine;
using Testing::CompileError;
using Testing::Evaluate;
using Testing::NaN;
using Testing::SameSeries;

const std::vector<std::string> Names{
    "CSSqrt",     "CSFloor",      "CSPow",       "CSLog1P",     "CSInv",       "CSMaxN",      "CSMinN",
    "TSSequence", "TSCount",      "TSSumAcc",    "TSZScore",    "TSSum",       "TSMean",      "TSStd",
    "TSVar",      "TSMax",        "TSMin",       "TSMedian",    "TSRank",      "TSSkew",      "TSKurt",
    "TSMad",      "TSCorr",       "TSQuantile",  "TSPctChange", "TSArgMax",    "TSArgMin",    "TSHighDay",
    "TSLowDay",   "TSProd",       "TSDecayLinear", "TSSumIf",   "TSFilter",    "TSCovariance", "TSRegBeta",
    "TSRegResi",  "TSBbMiddle",   "TSBbUpper",   "TSBbLower",   "TSPercentile", "TSSma",      "TSMacdCompat",
    "TSRsiCompat"};

TEST(XaCompatFactoriesTest, RegistersTheFortyThreeNamesOnce)
{
    Core::FactorOperatorRegistry registry;
    XaCompatOperatorTable::Register(registry);
    // Registering into a fresh registry is expected to leave its version at 43, the number of
    // entries in Names.
    EXPECT_EQ(registry.Version(), 43);
    // Each name must resolve twice: through the registry the table filled, and through the table's
    // own lookup.
    for (const std::string& name : Names) {
        Core::FactorOperatorFactory factory;
        EXPECT_TRUE(registry.TryGet(name, factory)) << name;
        EXPECT_TRUE(static_cast<bool>(XaCompatOperatorTable::Factory(name))) << name;
    }
    // An unknown name gets an empty factory, and so does a name that differs only in case
    // ("tszscore" against "TSZScore"), so lookup is case-sensitive.
    EXPECT_FALSE(static_cast<bool>(XaCompatOperatorTable::Factory("Mean")));
    EXPECT_FALSE(static_cast<bool>(XaCompatOperatorTable::Factory("tszscore")));
}

// The default registration also carries CSInv and TSZScore; the checks below show that the
// factories stored under those names build the compatibility operators.
TEST(XaCompatFactoriesTest, TheSetOwnsTheNamesItSharesWithTheDefaultSet)
{
    Core::FactorOperatorRegistry registry;
    FactorExtensionRegistry::RegisterDefaults(&registry);
    Core::FactorOperatorFactory inv;
    Core::FactorOperatorFactory zscore;
    ASSERT_TRUE(registry.TryGet("CSInv", inv));
    ASSERT_TRUE(registry.TryGet("TSZScore", zscore));
    Core::FactorOperatorCreateArg x;
    x.Kind = Core::FactorOperatorCreateArg::ExpressionKind;
    x.ExpressionIndex = 0;
    // One context, named "CSInv", serves both factories, since each accepts a single expression
    // argument at index 0.
    const Core::FactorOperatorCreateContext one{"CSInv", {x}, 1, 0};
    // A non-null dynamic_cast proves the factory built exactly the compatibility class, not some
    // other operator under the shared name.
    EXPECT_NE(dynamic_cast<const Operators::XaInvOperator*>(inv(one).get()), nullptr);
    EXPECT_NE(dynamic_cast<const Operators::XaTsZscoreOperator*>(zscore(one).get()), nullptr);
}

// One row of the extent tables: a formula and the lookback and lookahead rows its compiled factor
// must report.
struct Extent {
    std::string Formula;
    int32_t Lookback;
    int32_t Lookahead;
};

// gtest calls this to name a failing parameter by its formula instead of dumping its bytes.
void PrintTo(const Extent& e, std::ostream* os)
{
    *os << e.Formula;
}

class XaCompatExtentTable : public ::testing::TestWithParam<Extent> {};

TEST_P(XaCompatExtentTable, ReportsTheRowsItNeeds)
{
    // Every formula compiles through the compatibility engine, so the expected extents show each
    // factory's default window and guessed arguments.
    const Core::CompiledFactorPtr compiled = CompatEngine().Compile(GetParam().Formula);
    EXPECT_EQ(compiled->Lookback(), GetParam().Lookback) << GetParam().Formula;
    EXPECT_EQ(compiled->Lookahead(), GetParam().Lookahead) << GetParam().Formula;
}

// Expected lookback for operators that read every earlier row, such as TSSma with an n, the
// Bollinger bands, TSMacdCompat and TSRsiCompat.
constexpr int32_t All = Platform::Int32Max;

// With the window left out, TSSum, TSMean, TSVar, TSMad and TSCorr get 5 rows (lookback 4),
// TSSumAcc gets 10, and TSStd, TSZScore and TSCount get 20. In the three-argument TSQuantile rows
// the window rounds half to even: 2.5 gives 2 rows (lookback 1), 3.5 and 4.5 give 4 (lookback 3),
// and 5e9 ends at Int32Max rows (lookback All - 1).
INSTANTIATE_TEST_SUITE_P(Defaults, XaCompatExtentTable, ::testing::Values(
    Extent{"TSSum($x)", 4, 0}, Extent{"TSSumAcc($x)", 9, 0}, Extent{"TSStd($x)", 19, 0},
    Extent{"TSZScore($x)", 19, 0}, Extent{"TSCount($x > 0)", 19, 0}, Extent{"TSCorr($x, $y)", 4, 0},
    Extent{"TSMean($x)", 4, 0}, Extent{"TSVar($x)", 4, 0}, Extent{"TSMad($x)", 4, 0},
    Extent{"TSQuantile($x, 0.25)", 4, 0}, Extent{"TSQuantile($x, 10)", 9, 0}, Extent{"TSQuantile($x, 1)", 0, 0},
    Extent{"TSQuantile($x, 0.9, 20)", 19, 0}, Extent{"TSQuantile($x, 20, 0.9)", 19, 0},
    Extent{"TSQuantile($x, 2.5, 0.5)", 1, 0}, Extent{"TSQuantile($x, 3.5, 0.5)", 3, 0},
    Extent{"TSQuantile($x, 0.5, 4.5)", 3, 0}, Extent{"TSQuantile($x, 5e9, 0.5)", All - 1, 0}));

// Ref shifts add to a window's extent: Ref($x, 3) under a 5-row sum gives 4 + 3 = 7, and Ref($x,
// -2) moves 2 rows into the lookahead. TSProd(Ref($x, 1), Int32Max) reaches (All - 1) + 1 = All
// without overflowing. Zero and negative TSPctChange periods need no earlier rows.
INSTANTIATE_TEST_SUITE_P(Shapes, XaCompatExtentTable, ::testing::Values(
    Extent{"TSSum(Ref($x, 3), 5)", 7, 0}, Extent{"TSSum(Ref($x, -2), 5)", 4, 2},
    Extent{"TSPctChange($x, 3)", 3, 0}, Extent{"TSPctChange($x, -2)", 0, 0}, Extent{"TSPctChange($x, 0)", 0, 0},
    Extent{"TSPercentile($x, 0.5)", All, 0}, Extent{"TSPercentile($x, 0.5, 7)", 6, 0},
    Extent{"TSSma($x, 3)", 2, 0}, Extent{"TSSma($x, 3, 1)", All, 0}, Extent{"TSSma(Ref($x, -2), 3, 1)", All, 0},
    Extent{"TSSma($x, -3, -1)", All, 0}, Extent{"TSBbMiddle(Ref($x, -2), 3)", All, 2},
    Extent{"TSBbUpper($x, 3)", All, 0}, Extent{"TSMacdCompat(Ref($x, -2))", All, 0},
    Extent{"TSRsiCompat(Ref($x, -2), 3)", All, 0}, Extent{"TSRegBeta($y, TSSequence(3), 10)", 9, 0},
    Extent{"TSCorr($x, TSSequence(3), 10)", 9, 0}, Extent{"TSDecayLinear($x, 4)", 3, 0},
    Extent{"TSArgMax(Ref($x, 1), 4)", 4, 0}, Extent{"TSSumIf($x, 4, $y > 0)", 3, 0},
    Extent{"TSCovariance($x, $y, 6)", 5, 0}, Extent{"TSProd($x, 2147483647)", All - 1, 0},
    Extent{"TSProd(Ref($x, 1), 2147483647)", All, 0},
    Extent{"CSPow(Ref($x, 2), Ref($y, -1))", 2, 1}, Extent{"TSFilter($x, $y > 0)", 0, 0},
    Extent{"TSVar($x, 5, 0)", 4, 0}, Extent{"TSMacdCompat($x, 26, 12)", All, 0}));

// The operands of TSQuantile are placed by their values. The Same spelling gives the explicit (x,
// p, q) order that each guessed formula must match row for row.
TEST(XaCompatFactoriesTest, QuantileArgumentsAreGuessedFromTheirValues)
{
    // Ten unsorted values, so every window size in the cases sees a different order.
    const Testing::Columns x{{"x", {5, 1, 4, 2, 3, 9, 7, 8, 6, 0}}};
    const struct {
        std::string Formula;
        std::string Same;
    } cases[] = {
        {"TSQuantile($x, 0.25)", "TSQuantile($x, 5, 0.25)"},
        {"TSQuantile($x, 10)", "TSQuantile($x, 10, 0.5)"},
        {"TSQuantile($x, 1)", "TSQuantile($x, 1, 0.5)"},
        {"TSQuantile($x, 0.9, 20)", "TSQuantile($x, 20, 0.9)"},
        {"TSQuantile($x, 2.5, 0.5)", "TSQuantile($x, 2, 0.5)"},
        {"TSQuantile($x, 0.5, 1)", "TSQuantile($x, 0, 1) + TSQuantile($x, 0.5, 1)"},
    };
    for (const auto& c : cases) {
        // This case has no equivalent formula, and it must fail to compile.
        if (c.Formula == "TSQuantile($x, 0.5, 1)") {
            // b = 1 is not above 1, so (x, p, q): p = round(0.5) = 0, rejected.
            EXPECT_EQ(CompileError(c.Formula), "p must be > 0. (Parameter 'p')");
            continue;
        }
        // SameSeries compares the two evaluations row by row, so a wrong guess of window or
        // quantile shows up as a differing row.
        EXPECT_TRUE(SameSeries(Evaluate(c.Formula, x), Evaluate(c.Same, x))) << c.Formula;
    }
    // The default window is 5 rows, and shorter windows still answer. Row 2 holds {1, 2, 3}: 0.25
    // of the way over 2 gaps lands at 1.5. Row 5 holds {2..6}: 0.25 * 4 = 1 lands exactly on 3.
    EXPECT_TRUE(SameSeries(Evaluate("TSQuantile($x, 0.25)", {{"x", {1, 2, 3, 4, 5, 6}}}), {1, 1.25, 1.5, 1.75, 2, 3}));
}

TEST(XaCompatFactoriesTest, IndicatorDefaultsMatchTheirExplicitSpans)
{
    std::vector<double> prices;
    for (int i = 0; i < 60; ++i) {
        // A deterministic, uneven price path of 60 rows, long enough to fill MACD's 26-row span.
        prices.push_back(100 + (i % 7) - (i % 5) * 0.5 + i * 0.1);
    }
    const Testing::Columns x{{"x", prices}};
    // Leaving the span out must equal spelling the defaults: 14 for RSI, and 12 and 26 for MACD.
    EXPECT_TRUE(SameSeries(Evaluate("TSRsiCompat($x)", x), Evaluate("TSRsiCompat($x, 14)", x)));
    EXPECT_TRUE(SameSeries(Evaluate("TSMacdCompat($x)", x), Evaluate("TSMacdCompat($x, 12, 26)", x)));
    // With only the first window given as 26, the result matches the explicit (26, 26).
    EXPECT_TRUE(SameSeries(Evaluate("TSMacdCompat($x, 26)", x), Evaluate("TSMacdCompat($x, 26, 26)", x)));
    // This guards the equalities above: a one-row change of span must change the series on these
    // prices.
    EXPECT_FALSE(SameSeries(Evaluate("TSRsiCompat($x)", x), Evaluate("TSRsiCompat($x, 13)", x)));
    // Here alpha = n/m = 1/3. Row 1 weighs the older 3 by 2/3 and the new 6 by 1, then divides by
    // 2/3 + 1 = 5/3, which gives 4.8.
    EXPECT_TRUE(SameSeries(Evaluate("TSSma($x, 3, 1)", {{"x", {3, 6}}}), {3, (2.0 / 3.0 * 3 + 6) / (5.0 / 3.0)}));
    // Negating both m and n keeps the ratio n/m = 1/3, so the series is identical.
    EXPECT_TRUE(
        SameSeries(Evaluate("TSSma($x, -3, -1)", {{"x", {3, 6}}}), Evaluate("TSSma($x, 3, 1)", {{"x", {3, 6}}})));
}

// One row of the failure tables: a formula and the exact text its compile error must carry.
struct Failure {
    std::string Formula;
    std::string Message;
};

void PrintTo(const Failure& f, std::ostream* os)
{
    *os << f.Formula;
}

class XaCompatFailureTable : public ::testing::TestWithParam<Failure> {};

TEST_P(XaCompatFailureTable, RejectsTheCall)
{
    // CompileError returns the message of the compile failure, so any change to a check's wording
    // fails here.
    EXPECT_EQ(CompileError(GetParam().Formula), GetParam().Message) << GetParam().Formula;
}

// Fixed-arity operators report expected and actual counts of both expression and string arguments.
// Variable-arity ones report their range, most with a signature. A string literal such as 'a'
// counts as a string, so CSMinN($x, 'a') holds only one expression argument.
INSTANTIATE_TEST_SUITE_P(Counts, XaCompatFailureTable, ::testing::Values(
    Failure{"CSSqrt($x, $y)", "CSSqrt expects 1 expression args and 0 string args, got 2 expr and 0 string."},
    Failure{"CSPow($x, 'a')", "CSPow expects 2 expression args and 0 string args, got 1 expr and 1 string."},
    Failure{"TSRegBeta($x, $y)", "TSRegBeta expects 3 expression args and 0 string args, got 2 expr and 0 string."},
    Failure{"CSMaxN($x)", "CSMaxN expects 2 or 3 expression args."},
    Failure{"CSMaxN($x, $x, $x, $x)", "CSMaxN expects 2 or 3 expression args."},
    Failure{"CSMinN($x, 'a')", "CSMinN expects 2 or 3 expression args."},
    Failure{"TSCount()", "TSCount expects 1 or 2 expression args: TSCount(cond[, p])."},
    Failure{"TSSum($x, 'a')", "TSSum expects 1 or 2 expression args: TSSum(x[, p])."},
    Failure{"TSSumAcc($x, 1, 2)", "TSSumAcc expects 1 or 2 expression args: TSSumAcc(x[, p])."},
    Failure{"TSZScore($x, 1, 2)", "TSZScore expects 1 or 2 expression args: TSZScore(x[, p])."},
    Failure{"TSMad($x, 1, 2)", "TSMad expects 1 or 2 expression args: TSMad(x[, p])."},
    Failure{"TSVar($x, 1, 2, 3)", "TSVar expects 1 to 3 expression args: TSVar(x[, p[, ddof]])."},
    Failure{"TSCorr($x)", "TSCorr expects 2 or 3 expression args: TSCorr(x, y[, p])."},
    Failure{"TSQuantile($x)", "TSQuantile expects 2 or 3 expression args: TSQuantile(x, p_or_q[, q_or_p])."},
    Failure{"TSPercentile($x)", "TSPercentile expects 2 or 3 expression args: TSPercentile(x, q[, p])."},
    Failure{"TSSma($x, 1, 2, 3)", "TSSma expects 2 or 3 expression args: TSSma(x, m[, n])."},
    Failure{"TSMacdCompat()", "TSMacdCompat expects 1 to 3 expression args: TSMacdCompat(price[, short, long])."},
    Failure{"TSRsiCompat($x, 1, 2)", "TSRsiCompat expects 1 or 2 expression args: TSRsiCompat(price[, window])."}));

// Window arguments must be finite, integral, positive numeric literals. Checks run in argument
// order: TSVar($x, 0, -1) reports p before ddof, and TSMacdCompat($x, 0, 0) reports the short
// window first. TSSma reports a zero m under 'm' with two arguments and under 'm2' with three. Its
// alpha n/m fails at 3/2, -1/2 and 0.
INSTANTIATE_TEST_SUITE_P(Constants, XaCompatFailureTable, ::testing::Values(
    Failure{"TSSum($x, 0)", "p must be > 0. (Parameter 'p')"},
    Failure{"TSSum($x, 2.5)", "Expected an integer, got 2.5. (Parameter 'v')"},
    Failure{"TSSum($x, $y)", "TSSum argument 1 must be a numeric literal."},
    Failure{"TSArgMax($x, -1)", "p must be > 0. (Parameter 'p')"},
    Failure{"TSSumIf($x, 0, $y > 0)", "p must be > 0. (Parameter 'p')"},
    Failure{"TSCovariance($x, $y, NaN)", "Value must be a finite number. (Parameter 'v')"},
    Failure{"TSSequence($x)", "TSSequence argument 0 must be a numeric literal."},
    Failure{"TSSequence(0)", "n must be > 0. (Parameter 'n')"},
    Failure{"TSPctChange($x, 1.5)", "Expected an integer, got 1.5. (Parameter 'v')"},
    Failure{"TSVar($x, 5, -1)", "ddof must be >= 0. (Parameter 'ddof')"},
    Failure{"TSVar($x, 0, -1)", "p must be > 0. (Parameter 'p')"},
    Failure{"TSQuantile($x, 0)", "p must be > 0. (Parameter 'p')"},
    Failure{"TSQuantile($x, 1.5)", "Expected an integer, got 1.5. (Parameter 'v')"},
    Failure{"TSQuantile($x, 10, 1.5)", "q must be in [0, 1]. (Parameter 'q')"},
    Failure{"TSQuantile($x, -0.5, 3)", "p must be > 0. (Parameter 'p')"},
    Failure{"TSQuantile($x, 3, $y)", "TSQuantile argument 2 must be a numeric literal."},
    Failure{"TSPercentile($x, 1.2)", "q must be in [0, 1]. (Parameter 'q')"},
    Failure{"TSPercentile($x, 1.2, 0)", "q must be in [0, 1]. (Parameter 'q')"},
    Failure{"TSPercentile($x, 0.2, 0)", "p must be > 0. (Parameter 'p')"},
    Failure{"TSSma($x, 0)", "m must be > 0. (Parameter 'm')"},
    Failure{"TSSma($x, 0, 1)", "m must be non-zero. (Parameter 'm2')"},
    // m is tested as soon as it is read, before n.
    Failure{"TSSma($x, 0, $y)", "m must be non-zero. (Parameter 'm2')"},
    Failure{"TSSma($x, -0.0, NaN)", "m must be non-zero. (Parameter 'm2')"},
    Failure{"TSSma($x, 2, $y)", "TSSma argument 2 must be a numeric literal."},
    Failure{"TSSma($x, 2, 3)", "n/m must be in (0, 1]. (Parameter 'alpha')"},
    Failure{"TSSma($x, 2, -1)", "n/m must be in (0, 1]. (Parameter 'alpha')"},
    Failure{"TSSma($x, 2, 0)", "n/m must be in (0, 1]. (Parameter 'alpha')"},
    Failure{"TSMacdCompat($x, 0)", "short_window must be > 0. (Parameter 'short_window')"},
    Failure{"TSMacdCompat($x, 12, -26)", "long_window must be > 0. (Parameter 'long_window')"},
    Failure{"TSMacdCompat($x, 0, 0)", "short_window must be > 0. (Parameter 'short_window')"},
    Failure{"TSMacdCompat($x, 0, $y)", "short_window must be > 0. (Parameter 'short_window')"},
    Failure{"TSRsiCompat($x, 0)", "window must be > 0. (Parameter 'window')"}));

} // namespace
} // namespace Lumo::Factor::Extension
