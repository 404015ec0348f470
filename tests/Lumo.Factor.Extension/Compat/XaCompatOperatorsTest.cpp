// The compatibility operators evaluated through a compiled formula: hand tables of
// small series whose values can be worked out on paper.
#include "Lumo.Factor.Extension/Compat/XaCompatTestSupport.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaDecayLinearOperator.h"
#include "Platform/Checked.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace Lumo::Factor::Extension {
namespace {

using Testing::Columns;
using Testing::Evaluate;
using Testing::Inf;
using Testing::NaN;
using Testing::SameSeries;

// One table row: the formula, its named input columns, the expected value of every row, and a
// relative tolerance whose default 0 asks SameSeries for exact values, with NaN matching NaN and
// signed zeros told apart.
struct Case {
    std::string Formula;
    Columns Inputs;
    std::vector<double> Expected;
    double Tolerance = 0.0;
};

// googletest finds this overload through argument-dependent lookup, so a failing parameter is
// printed as its formula instead of as the raw bytes of the object.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.Formula;
}

// An empty fixture: the three instantiations below all run its single Evaluates test, and each
// Case is compiled through the shared compat engine.
class XaCompatFormulaTable : public ::testing::TestWithParam<Case> {};

TEST_P(XaCompatFormulaTable, Evaluates)
{
    const Case& c = GetParam();
    EXPECT_TRUE(SameSeries(Evaluate(c.Formula, c.Inputs), c.Expected, c.Tolerance)) << c.Formula;
}

// Sample standard deviation of two values 2 apart: for {1, 3} the mean is 2, the squared
// deviations are 1 + 1 = 2, divided by n - 1 = 1, so the std is √2 and TSBbUpper gives 2 + √2.
const double Root2 = std::sqrt(2.0);

INSTANTIATE_TEST_SUITE_P(RowWise, XaCompatFormulaTable, ::testing::Values(
    Case{"CSInv($x)", {{"x", {2, 0, -0.0, NaN}}}, {0.5, Inf, -Inf, NaN}},
    Case{"CSInv($x)", {{"x", {Inf, -Inf}}}, {0, -0.0}},
    Case{"CSSqrt($x)", {{"x", {-1, 4, NaN}}}, {NaN, 2, NaN}},
    Case{"CSFloor($x)", {{"x", {-1.5, 2.7, Inf}}}, {-2, 2, Inf}},
    Case{"CSLog1P($x)", {{"x", {-1, -2, 0, 1e-17}}}, {-Inf, NaN, 0, 0}},
    Case{"CSPow($x, $y)", {{"x", {NaN, -8, 2, -2}}, {"y", {0, 1.0 / 3.0, 10, 3}}}, {1, NaN, 1024, -8}},
    Case{"CSPow($x, 2)", {{"x", {3, -3}}}, {9, 9}},
    Case{"CSMaxN($x, $y)", {{"x", {1, NaN, 0.0, -0.0}}, {"y", {2, 3, -0.0, -0.0}}}, {2, NaN, 0.0, -0.0}},
    Case{"CSMinN($x, $y)", {{"x", {1, 5, 0.0}}, {"y", {2, NaN, -0.0}}}, {1, NaN, -0.0}},
    Case{"CSMaxN($x, $y, 7)", {{"x", {1, 9}}, {"y", {8, NaN}}}, {8, NaN}},
    Case{"TSFilter($x, $c > 0)", {{"x", {5, 6, Inf}}, {"c", {0, 1, 0}}}, {0, 6, NaN}},
    Case{"TSFilter($x, $c)", {{"x", {5, 6}}, {"c", {NaN, 2}}}, {NaN, 12}}));

// Worked rows: TSPctChange with lag 1 gives (4 - 2) / 2 = 1. With lag -1 it compares with the next
// row, (1 - 2) / 2 = -0.5, and 0 / 0 gives NaN. TSSum skips NaN and infinities, so {1, NaN, Inf}
// sums to 1. TSMedian skips NaN, so {4, NaN, 1} gives 2.5. TSMad of {1, 2, 4} is the median of the
// deviations 1, 0, 2 from the median 2, which is 1. TSDecayLinear with window 3 weighs rows 1, 2,
// 3 over 6, so a run of sixes gives 1, 3, 6.
INSTANTIATE_TEST_SUITE_P(Rolling, XaCompatFormulaTable, ::testing::Values(
    Case{"TSPctChange($x, 1)", {{"x", {1, 2, 4}}}, {NaN, 1, 1}},
    Case{"TSPctChange($x, -1)", {{"x", {1, 2, 4}}}, {-0.5, -0.5, NaN}},
    Case{"TSPctChange($x, 0)", {{"x", {2, 0}}}, {0, NaN}},
    Case{"TSPctChange($x, -2147483648)", {{"x", {2, 0}}}, {NaN, NaN}},
    Case{"TSSum($x, 3)", {{"x", {1, NaN, Inf, 2}}}, {1, 1, 1, 2}},
    Case{"TSSumAcc($x)", {{"x", {1, 2, 3}}}, {1, 3, 6}},
    Case{"TSMean($x, 2)", {{"x", {1, 3, NaN, NaN}}}, {1, 2, 3, NaN}},
    Case{"TSStd($x, 3)", {{"x", {5, 5, 5}}}, {NaN, 0, 0}},
    Case{"TSVar($x, 3, 0)", {{"x", {1, 3}}}, {0, 1}},
    Case{"TSVar($x, 2, 2)", {{"x", {1, 3, 4}}}, {NaN, NaN, NaN}},
    Case{"TSMax($x, 2)", {{"x", {1, 3, NaN, -Inf, 2}}}, {1, 3, 3, NaN, 2}},
    Case{"TSMin($x, 2)", {{"x", {1, 3, NaN, 0}}}, {1, 1, 3, 0}},
    Case{"TSRank($x, 3)", {{"x", {3, 1, 2, NaN}}}, {1, 0.5, 2.0 / 3.0, NaN}},
    Case{"TSRank($x, 3)", {{"x", {2, 2, 2}}}, {1, 0.75, 2.0 / 3.0}},
    Case{"TSMad($x, 3)", {{"x", {1, 2, 4, NaN, 5, 6, 7}}}, {0, 0.5, 1, NaN, NaN, NaN, 1}},
    Case{"TSMedian($x, 4)", {{"x", {4, NaN, 1, 3}}}, {4, 4, 2.5, 3}},
    Case{"TSQuantile($x, 0.25)", {{"x", {1, 2, 3, 4, 5, 6}}}, {1, 1.25, 1.5, 1.75, 2, 3}},
    Case{"TSQuantile($x, 3, 0.5)", {{"x", {NaN, Inf, 4}}}, {NaN, NaN, 4}},
    Case{"TSSkew($x, 5)", {{"x", {1, NaN, 2, 4, 8}}}, {NaN, NaN, NaN, 0.3818017741606059, 0.6568077344996993}, 1e-15},
    Case{"TSKurt($x, 4)", {{"x", {0, 0, 1, 1, 9}}}, {NaN, NaN, NaN, -2, -0.6973338424563691}, 1e-15},
    // The sequence side runs in single precision: a perfect fit rounds past 1 and is held at 1.
    Case{"TSCorr($x, TSSequence(3), 10)", {{"x", {1, 2, 4, 8, NaN}}},
         {NaN, 1, 0.9819805228678467, 0.9819805228678467, NaN}},
    Case{"TSCorr($x, $y, 2)", {{"x", {1, 3}}, {"y", {2, 2}}}, {NaN, NaN}},
    Case{"TSCorr($x, $y, 3)", {{"x", {1, 2, 3, Inf}}, {"y", {1, 3, 2, 7}}}, {NaN, 1, 0.5, -1}, 1e-15},
    Case{"TSCount($c > 0, 3)", {{"c", {1, 0, 1, 1}}}, {1, 1, 2, 2}},
    Case{"TSCount($x, 3)", {{"x", {NaN, NaN}}}, {NaN, NaN}},
    Case{"TSCount($x, 2)", {{"x", {0.5, Inf, 2, NaN}}}, {0.5, Inf, Inf, 2}},
    Case{"TSSequence(3)", {{"x", {0, 0, 0, 0, 0}}}, {1, 2, 3, NaN, NaN}},
    Case{"TSProd($x, 2)", {{"x", {2, 3, NaN, 4, 5}}}, {2, 6, NaN, NaN, 20}},
    Case{"TSDecayLinear($x, 3)", {{"x", {6, 6, 6, NaN}}}, {1, 3, 6, NaN}},
    Case{"TSArgMax($x, 3)", {{"x", {1, 3, 2}}}, {0, 0, 1}},
    Case{"TSHighDay($x, 3)", {{"x", {1, 3, 2}}}, {1, 1, 2}},
    Case{"TSArgMax($x, 3)", {{"x", {1, NaN, 2}}}, {0, 0, 1}},
    Case{"TSArgMin($x, 2)", {{"x", {NaN, NaN, 5, 4}}}, {NaN, NaN, 1, 0}},
    Case{"TSLowDay($x, 3)", {{"x", {2, 1, 1, 3}}}, {1, 1, 2, 3}}));

// Worked rows: TSCovariance of {1, 2} and {2, 4} is (0.5 + 0.5) / 1 = 1. TSBbLower with window 2
// over {3, 8} has mean 5.5 and squared deviations 6.25 + 6.25 = 12.5 over n - 1 = 1. A window of
// -5 or NaN gives NaN, while 3e9 covers just the two rows so far. TSSumIf adds only rows whose
// condition holds, so {2, 3} under {0, 1} gives 3. TSZScore of {1, 2} is 0.5 / 0.7071, and a
// constant window has std 0 and gives NaN.
INSTANTIATE_TEST_SUITE_P(RegressionBandsIndicators, XaCompatFormulaTable, ::testing::Values(
    Case{"TSCovariance($x, $y, 2)", {{"x", {1, 2, 3}}, {"y", {2, 4, 6}}}, {NaN, 1, 1}},
    Case{"TSCovariance($x, $y, 2)", {{"x", {1, 2, 3}}, {"y", {2, NaN, 6}}}, {NaN, NaN, NaN}},
    Case{"TSRegBeta($y, $x, 3)", {{"y", {2, 4, 6}}, {"x", {1, 2, 3}}}, {NaN, NaN, 2}},
    Case{"TSRegResi($y, $x, 3)", {{"y", {2, 4, 6}}, {"x", {1, 2, 3}}}, {NaN, NaN, 0}},
    Case{"TSRegBeta($y, TSSequence(3), 10)", {{"y", {1, 3, 5, 2}}}, {NaN, NaN, 2, -0.5}},
    Case{"TSRegBeta($y, $x, 3)", {{"y", {1, 2, 3}}, {"x", {2, 2, 2}}}, {NaN, NaN, 0.8}, 1e-15},
    Case{"TSRegResi($y, $x, 2)", {{"y", {1, 2, NaN}}, {"x", {1, 2, 4}}}, {NaN, 0, NaN}},
    // x = 1, 2, 3 is itself the static sequence: the window becomes 3 whatever p says.
    Case{"TSRegResi($y, $x, 2)", {{"y", {1, 2, 4}}, {"x", {1, 2, 3}}}, {NaN, NaN, 1.0 / 6.0}, 1e-15},
    Case{"TSBbUpper($x, 2)", {{"x", {1, 3, 5}}}, {NaN, 2 + Root2, 4 + Root2}},
    Case{"TSBbLower($x, 2)", {{"x", {1, 3, 5}}}, {NaN, 2 - Root2, 4 - Root2}},
    Case{"TSBbMiddle($x, 2)", {{"x", {1, 3, 5}}}, {1, 2, 4}},
    Case{"TSBbMiddle($x, $w)", {{"x", {1, 3, 8}}, {"w", {1, 2, 3}}}, {1, 2, 4}},
    Case{"TSBbMiddle($x, 0)", {{"x", {1, Inf, 8}}}, {1, NaN, 8}},
    Case{"TSBbLower($x, $w)", {{"x", {1, 3, 8}}, {"w", {2, NaN, 2}}}, {NaN, NaN, 5.5 - std::sqrt(12.5)}},
    Case{"TSBbUpper($x, $w)", {{"x", {1, 3, 8}}, {"w", {-5, 3e9, 2}}}, {NaN, 2 + Root2, 5.5 + std::sqrt(12.5)}},
    Case{"TSPercentile($x, 0.5)", {{"x", {3, NaN, 1, 2}}}, {2, 2, 2, 2}},
    Case{"TSPercentile($x, 0.5, 2)", {{"x", {3, NaN, 1, 2}}}, {3, 3, 1, 1.5}},
    Case{"TSPercentile($x, 1, 2)", {{"x", {3, Inf, NaN}}}, {3, Inf, Inf}},
    // Equal zeros order -0 first, over the whole series as in a window.
    Case{"TSPercentile($x, 0)", {{"x", {0.0, -0.0}}}, {-0.0, -0.0}},
    Case{"TSPercentile($x, 0, 2)", {{"x", {0.0, -0.0}}}, {0.0, -0.0}},
    Case{"TSSma($x, 2)", {{"x", {1, NaN, 3, Inf}}}, {1, 1, 3, Inf}},
    Case{"TSSma($x, 2, 1)", {{"x", {NaN, 2, NaN, 4}}}, {NaN, 2, 2, 3.6}},
    Case{"TSSumIf($x, 2, $c > 0)", {{"x", {1, 2, 3}}, {"c", {1, 0, 1}}}, {1, 1, 3}},
    Case{"TSSumIf($x, 2, $c > 0)", {{"x", {Inf, 2, 3}}, {"c", {0, 1, 1}}}, {NaN, 2, 5}},
    Case{"TSZScore($x, 3)", {{"x", {1, 2, 3}}}, {NaN, 0.7071067811865475, 1}},
    Case{"TSZScore($x, 3)", {{"x", {4, 4, 4}}}, {NaN, NaN, NaN}},
    Case{"TSMacdCompat($x, 1, 1)", {{"x", {3, NaN, 5}}}, {0, 0, 0}},
    Case{"TSMacdCompat($x, 1, 3)", {{"x", {3, 5}}}, {0, 5 - 13.0 / 3.0}, 1e-15},
    Case{"TSRsiCompat($x, 1)", {{"x", {1, 2, 1}}}, {NaN, 100, 0}},
    Case{"TSRsiCompat($x, 1)", {{"x", {1, 1, NaN}}}, {NaN, NaN, NaN}}));

// Every formula here must return an empty series for a zero-row column instead of throwing,
// including those written without their window argument.
TEST(XaCompatOperatorsTest, EmptyInstrumentsGiveEmptyResults)
{
    for (const std::string formula : {"TSRsiCompat($x)", "TSMacdCompat($x)", "TSPercentile($x, 0.5)",
                                      "TSBbUpper($x, $x)", "TSCorr($x, $x)", "TSRank($x)", "TSMad($x)"}) {
        EXPECT_TRUE(Evaluate(formula, {{"x", {}}}).empty()) << formula;
    }
}

// Windows near the int32_t maximum must give the results of windows covering every row so far, so
// nothing may be sized by the window argument.
TEST(XaCompatOperatorsTest, HugeWindowsNeedNoHugeBuffers)
{
    const Columns x{{"x", {1, 5, 2}}};
    // The rows so far are {1}, then {1, 5} with median 3, then {1, 5, 2} with median 2.
    EXPECT_TRUE(SameSeries(Evaluate("TSMedian($x, 2147483647)", x), {1, 3, 2}));
    EXPECT_TRUE(SameSeries(Evaluate("TSQuantile($x, 2147483647, 0)", x), {1, 1, 1}));
    EXPECT_TRUE(SameSeries(Evaluate("TSPercentile($x, 0, 2147483647)", x), {1, 1, 1}));
    EXPECT_TRUE(SameSeries(Evaluate("TSArgMax($x, 2147483647)", x), {0, 0, 1}));
    EXPECT_TRUE(SameSeries(Evaluate("TSRegBeta($x, $x, 2147483647)", x), {NaN, NaN, NaN}));
    // The denominator is the full weight sum 10^8 (10^8 + 1) / 2 = 5000000050000000 even while the
    // window is unfilled, and the oldest row weighs 1: row 2 is 1·1 + 5·2 + 2·3 over that total,
    // written as the three terms added in order.
    EXPECT_TRUE(SameSeries(Evaluate("TSDecayLinear($x, 100000000)", x),
                           {1 / 5000000050000000.0, 1 / 5000000050000000.0 + 10 / 5000000050000000.0,
                            1 / 5000000050000000.0 + 10 / 5000000050000000.0 + 6 / 5000000050000000.0}));
}

// The weights' sum 1 + 2 + ... + n must be the term-by-term double sum, rounding after every
// term once the partial sums pass 2^53, whatever shortcut computes it: summed here up to the
// binades where the spacing is 8, and beyond from sums made the same way once.
TEST(XaCompatOperatorsTest, DecayWeightSumIsTheTermByTermDoubleSum)
{
    // A plain running double sum, rounding after each addition, as the rule above requires of
    // WeightSum.
    double sum = 0.0;
    for (int64_t k = 1; k <= 400000000; ++k) {
        sum += static_cast<double>(k);
        // Checks every 1000003rd k and two dense bands. The first band brackets k = 2^27 =
        // 134217728, where k (k + 1) / 2 first passes 2^53 and the additions begin to round. The
        // second band is around where the sum passes 2^54.
        if (k % 1000003 == 0 || (k > 134217000 && k < 134218500) || (k > 189812000 && k < 189813500)) {
            // ASSERT stops the loop of 4 × 10^8 steps at the first mismatch. The cast is exact
            // because k never exceeds 4 × 10^8.
            ASSERT_EQ(Operators::XaDecayLinearOperator::WeightSum(static_cast<int32_t>(k)), sum) << k;
        }
    }
    // Exact doubles compared with EXPECT_EQ, so WeightSum must reproduce every bit; the last entry
    // is the largest int32_t window.
    const struct {
        int32_t N;
        double Sum;
    } sums[] = {{500000001, 1.250000005671089e+17},   {999999937, 4.9999993706711098e+17},
                {1234567891, 7.6207893881120205e+17}, {1717986917, 1.4757395235586913e+18},
                {2000000011, 2.000000022067114e+18},  {2147483646, 2.3058430049858406e+18},
                {2147483647, 2.3058430071333243e+18}};
    for (const auto& c : sums) {
        EXPECT_EQ(Operators::XaDecayLinearOperator::WeightSum(c.N), c.Sum) << c.N;
    }
}

// Evaluate is reached without the factory's count check (the engine always passes what the
// factory accepted); every operator still refuses a wrong count with its own text.
TEST(XaCompatOperatorsTest, OperatorsRetestTheirArgumentCount)
{
    // A column of two rows and an empty argument list. Each operator is created with a count its
    // own message accepts but evaluated with zero series, so only the operator's own recheck can
    // raise.
    const Core::FactorOperatorContext context{Testing::MakeData({{"x", {1, 2}}}), nullptr};
    const std::vector<Core::FactorSeries> none;
    const struct {
        std::string Name;
        int32_t Count;
        std::string Message;
    } cases[] = {
        {"CSSqrt", 1, "CSSqrt expects 1 expression argument."},
        {"CSPow", 2, "CSPow expects 2 expression arguments: CSPow(x, n)."},
        {"CSMaxN", 3, "MAX expects 2 or 3 expression arguments."},
        {"CSMinN", 2, "MIN expects 2 or 3 expression arguments."},
        {"TSMean", 2, "Mean expects at least 1 expression argument."},
        {"TSMad", 1, "Mad expects at least 1 expression argument."},
        {"TSQuantile", 2, "TSQuantile expects at least 1 expression argument."},
        {"TSCount", 2, "COUNT expects 1 or 2 expression args: COUNT(cond[, p])."},
        {"TSArgMax", 2, "TSArgMax/TSArgMin/TSHighDay/TSLowDay expects 2 expression arguments: F(x, p)."},
        {"TSRegResi", 3, "TSRegBeta/TSRegResi expects 3 expression arguments: F(y, x, p)."},
        {"TSBbLower", 2, "TSBbMiddle/TSBbUpper/TSBbLower expects 2 expression arguments: TSBb*(x, window)."},
        {"TSSma", 2, "TSSma expects 2 or 3 expression args: TSSma(x, m[, n])."},
        {"TSRsiCompat", 2, "TSRsiCompat expects 1 or 2 expression args: TSRsiCompat(price[, window])."},
    };
    for (const auto& c : cases) {
        Core::FactorOperatorCreateContext create{c.Name, {}, c.Count, 0};
        // One expression argument per position, each marked as the constant number 2, so the
        // creator sees numeric constants wherever it reads parameters.
        for (int32_t i = 0; i < c.Count; ++i) {
            Core::FactorOperatorCreateArg arg;
            arg.Kind = Core::FactorOperatorCreateArg::ExpressionKind;
            arg.Position = i;
            arg.ExpressionIndex = i;
            arg.IsConstNumber = true;
            arg.Number = 2;
            create.Args.push_back(arg);
        }
        // Factory looks up the creator by name, and calling it builds the operator directly,
        // outside the engine's compile step.
        const Core::FactorOperatorPtr op = XaCompatOperatorTable::Factory(c.Name)(create);
        // MessageOf runs the action and returns the composed message of what it throws; the
        // expected texts name families, such as MAX for CSMaxN.
        EXPECT_EQ(Testing::MessageOf([&] { op->Evaluate(context, none); }), c.Message) << c.Name;
    }
}

TEST(XaCompatOperatorsTest, WrittenNaNHasOneBitPattern)
{
    const std::vector<double> result = Evaluate("TSPctChange($x, 1)", {{"x", {1, 2}}});
    // Row 0 has no prior row, so the operator writes NaN there, and its bits must be
    // 0xFFF8000000000000, the quiet NaN that arithmetic makes.
    EXPECT_EQ(std::bit_cast<uint64_t>(result[0]), 0xFFF8000000000000ULL);
}

} // namespace
} // namespace Lumo::Factor::Extension
