/*
 * Checks the Ombra extension operators by evaluating formula strings over small named columns and
 * comparing each output row with values derived by hand. A parameterised suite runs the Cases
 * table through Testing::Ombra::Evaluate and compares rows with Same. Further tests cover the rows
 * after an extreme value leaves a window, empty input, windows far longer than the data, and the
 * zero sign kept by Mode. They also cover ExtFeature's column and field declarations, the lookback
 * and lookahead a compiled formula reports, and the messages thrown when operators are evaluated
 * directly with the wrong number of arguments.
 */
#include "Lumo.Factor.Core/CoreTestSupport.h"
#include "Lumo.Factor.Extension/Default/OmbraTestSupport.h"
#include "Lumo.Factor.Extension/Operators/Default/ClipOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/ExtFeatureOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/KdjJOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraUnaryOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/QuantileDiffOperator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Lumo::Factor::Extension {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// One entry of the parameterised table: a formula, the named columns it reads, and the expected
// value of every row; Expected must hold one entry per input row, since the test checks sizes
// before comparing.
struct ValueCase {
    const char* Formula;
    Testing::Columns Data;
    std::vector<double> Expected;
    // Absolute tolerance; 0 asks for the exact value (NaN equal to NaN, infinities by sign).
    double Tolerance = 0.0;
};

// Builds the arithmetic run start + step * i for i from 0 to count - 1; Line(5, 1, 2) gives 1, 3,
// 5, 7, 9, and a count of 0 or less gives an empty vector.
std::vector<double> Line(int count, double start, double step)
{
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(start + step * i);
    }
    return values;
}

// Both columns have zero rows, so any formula over x or y has nothing to produce.
const Testing::Columns Empty{{"x", {}}, {"y", {}}};

// Expected rows traced from the inputs: for TSRankSub($x, $y, 3) at row 2, the x window {1, 2, 2}
// ranks its last 2 as (2 + 3) / 2 = 2.5 and the y window {3, 2, 1} ranks 1 as 1, so the row is
// 1.5; TSVwap($x, $y, 2) at row 2 is (2 * 0 + 3 * 1) / (0 + 1) = 3, while row 1 is 0 / 0 and so
// NaN.
std::vector<ValueCase> Cases()
{
    // More traces: TSQuantileDiff($x, 2, 0) takes the window minima 1, 2, 2, 8 from row 1 on and
    // returns their changes 1, 0, 6; TSSnr over Line(5, 1, 2) divides the net move 4 by the path 2
    // + 2; TSIv at row 3 has the window {4, 4, 1} with mean 3 and sample variance 3, so 3 /
    // sqrt(3); TSLogRet gives log(0 / 1) = -Inf and log(2 / 0) = Inf.
    return {
        // Row-wise operators.
        {"CSClip($x, 5, 1)", {{"x", {0, 3, 5, 7, NaN}}}, {5, 5, 1, 1, NaN}},
        {"CSClip($x, $y, 10)", {{"x", {1, 2, 3}}, {"y", {0, NaN, 4}}}, {1, NaN, 4}},
        {"CSClip($x, 0, NaN)", {{"x", {1}}}, {NaN}},
        {"CSFillNa($x, 2)", {{"x", {Inf, NaN, -Inf, 1}}}, {Inf, 2, -Inf, 1}},
        {"CSFillNa($x, NaN)", {{"x", {NaN, 1}}}, {NaN, 1}},
        {"CSFillNa($x, $y)", {{"x", {NaN, NaN}}, {"y", {7, 8}}}, {7, 8}},
        {"CSExtFeature('  y ') + 1", {{"x", {1, 2}}, {"y", {3, 4}}}, {4, 5}},
        {"CSSin($x)", {{"x", {NaN, 0, 1}}}, {NaN, 0, std::sin(1.0)}},
        {"CSCos($x)", {{"x", {0, 2}}}, {1, std::cos(2.0)}},
        {"CSTan($x)", {{"x", {NaN, 0.5}}}, {NaN, std::tan(0.5)}},
        {"CSExp($x)", {{"x", {1000, 0, -Inf}}}, {Inf, 1, 0}},
        {"CSTanh($x)", {{"x", {Inf, -0.25}}}, {1, std::tanh(-0.25)}},
        {"TSLogRet($x)", {{"x", {1, 0, 2, -2, NaN}}}, {NaN, -Inf, Inf, NaN, NaN}},
        {"TSPctSigmoid($x)", {{"x", {2, 2, 3}}}, {NaN, 0.5, 1.0 / (std::exp(-0.5) + 1.0)}},
        // Rank pairs: average ranks of ties; NaN for short windows and any NaN in x or y.
        {"TSRankSub($x, $y, 3)", {{"x", {1, 2, 2}}, {"y", {3, 2, 1}}}, {NaN, NaN, 1.5}},
        {"TSRankSub($x, $y, 2)", {{"x", {1, NaN, 3, 4}}, {"y", {1, 1, 1, NaN}}}, {NaN, NaN, NaN, NaN}},
        {"TSRankDiv($x, $x, 2)", {{"x", {4, 1, 1, 9}}}, {NaN, 1, 1, 1}},
        {"TSRankDiv($x, $y, 2)", {{"x", {1, 2, 3}}, {"y", {2, 1, 1}}}, {NaN, 2, 2 / 1.5}},
        // Vwap from running sums with infinity counts.
        {"TSVwap($x, $y, 2)", {{"x", {1, 2, 3}}, {"y", {0, 0, 1}}}, {NaN, NaN, 3}},
        {"TSVwap($x, $y, 2)", {{"x", {1, Inf, 3, 4}}, {"y", {1, 1, 2, 2}}}, {NaN, Inf, Inf, 3.5}},
        {"TSVwap($x, $y, 2)", {{"x", {1, 0, 3, 4}}, {"y", {1, Inf, 2, 2}}}, {NaN, NaN, NaN, 3.5}},
        {"TSVwap($x, $y, 3)", {{"x", {2, 4, NaN, 1, 1, 1}}, {"y", {1, 3, 1, 1, 1, 1}}}, {NaN, NaN, NaN, NaN, NaN, 1}},
        // Iv: mean over sample standard deviation.
        {"TSIv($x, 1)", {{"x", {1, 2, 3}}}, {NaN, NaN, NaN}},
        {"TSIv($x, 3)", {{"x", {4, 4, 4, 1, 2, 3}}}, {NaN, NaN, NaN, 3 / std::sqrt(3.0), 7.0 / 3 / std::sqrt(7.0 / 3), 2}, 1e-12},
        // QuantileDiff: change of the rolling linear quantile.
        {"TSQuantileDiff($x, 1)", {{"x", {1, 4, 2, 8}}}, {NaN, 3, -2, 6}},
        {"TSQuantileDiff($x, 2, 0)", {{"x", {1, 4, 2, 8, 9}}}, {NaN, NaN, 1, 0, 6}},
        {"TSQuantileDiff($x, 2, 1)", {{"x", {1, 4, 2, 8, 9}}}, {NaN, NaN, 0, 4, 1}},
        {"TSQuantileDiff($x, 3, 0.25)", {{"x", {3, 1, 2, 10, NaN, 1, 2, 3, 4}}},
         {NaN, NaN, NaN, 0, NaN, NaN, NaN, NaN, 1}},
        {"TSQuantileDiff($x, 3)", {{"x", {1, 2, 3}}}, {NaN, NaN, NaN}},
        {"TSQuantileDiff($x, 3)", {{"x", {1, 2, 3, 5}}}, {NaN, NaN, NaN, 1}},
        // Snr: net move over path length.
        {"TSSnr($x, 2)", {{"x", Line(5, 1, 2)}}, {NaN, NaN, 1, 1, 1}},
        {"TSSnr($x, 3)", {{"x", Line(5, 9, -1)}}, {NaN, NaN, NaN, -1, -1}},
        {"TSSnr($x, 2)", {{"x", {2, 2, 2, 2}}}, {NaN, NaN, NaN, NaN}},
        {"TSSnr($x, 2)", {{"x", {1, 3, 2, NaN, 5, 6, 8}}}, {NaN, NaN, 1.0 / 3, NaN, NaN, NaN, 1}},
        // RollingGap: window maximum minus minimum.
        {"TSRollingGap($x, 2)", {{"x", {1, NaN, 3, 4}}}, {NaN, NaN, NaN, 1}},
        {"TSRollingGap($x, 3)", {{"x", {5, 1, 3, 9, 2, 2}}}, {NaN, NaN, 4, 8, 7, 7}},
        {"TSRollingGap($x, 2)", {{"x", {Inf, Inf, -Inf, 1}}}, {NaN, NaN, Inf, Inf}},
        // Bool arguments read as 1 and 0, scalars as their value on every row.
        {"TSRollingGap($x > 2, 2)", {{"x", {1, 3, 3, 0}}}, {NaN, 1, 0, 1}},
        {"TSRankSub($x, 1, 2)", {{"x", {1, 3, 2}}}, {NaN, 0.5, -0.5}},
        // AutoCorr: lag-one correlation of the window.
        {"TSAutoCorr($x, 1)", {{"x", {1, 2, 3}}}, {NaN, NaN, NaN}},
        {"TSAutoCorr($x, 2)", {{"x", {1, 2, 3}}}, {NaN, NaN, NaN}},
        {"TSAutoCorr($x, 3)", {{"x", {1, 2, 4, 8, 8}}}, {NaN, NaN, 1, 1, NaN}},
        {"TSAutoCorr($x, 4)", {{"x", {1, 3, 2, 4}}}, {NaN, NaN, NaN, -0.5}},
        // XyRsquare: squared correlation.
        {"TSXyRsquare($x, 2 * $x + 1, 3)", {{"x", {1, 5, 2, 7}}}, {NaN, NaN, 1, 1}, 1e-12},
        {"TSXyRsquare($x, $y, 3)", {{"x", {1, 5, 2, 7}}, {"y", {3, 3, 3, 3}}}, {NaN, NaN, NaN, NaN}},
        // Bias: distance from the running mean.
        {"TSBias($x, 2)", {{"x", {1, -1, 3, 5}}}, {NaN, NaN, 2, 0.25}},
        {"TSBias($x, 2)", {{"x", {1, Inf, 3, NaN, 2, 2}}}, {NaN, NaN, NaN, NaN, NaN, 0}},
        // Mar: first value at row w.
        {"TSMar($x, 2)", {{"x", {1, 2, 4, 2, 3}}}, {NaN, NaN, 0, 0.5, -1}},
        // UltimateSmooth: x itself over the first four rows.
        {"TSUltimateSmooth($x, 10)", {{"x", {3, NaN, 1, 2}}}, {3, NaN, 1, 2}},
        {"TSUltimateSmooth($x, 7.5)", {{"x", std::vector<double>(40, 2.5)}}, std::vector<double>(40, 2.5), 1e-12},
        // DoubleSma: difference of two running means.
        {"TSDoubleSma($x, 3, 3)", {{"x", {1, 2, 3, NaN, 5, 6, 7}}}, {NaN, NaN, 0, NaN, NaN, NaN, 0}},
        {"TSDoubleSma($x, 1, 2)", {{"x", {1, 3, 7}}}, {NaN, 1, 2}},
        {"TSDoubleSma($x, 2, 1)", {{"x", {1, 3, 7}}}, {NaN, -1, -2}},
        {"TSDoubleSma($x, 1, 2)", {{"x", {1, Inf, 7, -Inf}}}, {NaN, NaN, -Inf, NaN}},
        // KdjJ: the raw stochastic value itself when com is 0.
        {"TSKdjJ($x, 3, 0)", {{"x", {1, 2, 3}}}, {NaN, NaN, 1}},
        {"TSKdjJ($x, 3, 0)", {{"x", {3, 1, 2, 5, 4}}}, {NaN, NaN, 0.5, 1, 2.0 / 3}, 1e-15},
        {"TSKdjJ($x, 3, 1)", {{"x", {4, 4, 4, 4}}}, {NaN, NaN, NaN, NaN}},
        {"TSKdjJ($x, 1, 2)", {{"x", {1, 2, 3}}}, {NaN, NaN, NaN}},
        // com 1 halves the weights: K = (1 * 0.5 + 0) / 1.5 at row 3 after a first value 1 at row 2.
        {"TSKdjJ($x, 2, 1)", {{"x", {NaN, NaN, 1, 2, 1}}}, {NaN, NaN, NaN, 1, 3 * (0.5 / 1.5) - 2 * ((0.5 + 1.0 / 3) / 1.5)},
         1e-15},
        // RollingArgMax: offset of the oldest maximum.
        {"TSRollingArgMax($x, 3)", {{"x", {3, 1, 3}}}, {NaN, NaN, 0}},
        {"TSRollingArgMax($x, 3)", {{"x", {1, 2, 3, 1, NaN, 2, 2, 2}}}, {NaN, NaN, 2, 1, NaN, NaN, NaN, 0}},
        // Mode: most frequent, the oldest first occurrence among equals.
        {"TSMode($x, 4)", {{"x", {2, 1, 1, 2}}}, {NaN, NaN, NaN, 2}},
        {"TSMode($x, 3)", {{"x", {5, 6, 7}}}, {NaN, NaN, 5}},
        {"TSMode($x, 3)", {{"x", {1, 2, 2, NaN, 3, 3, 4, 4}}}, {NaN, NaN, 2, NaN, NaN, NaN, 3, 4}},
        // Deriv2: leading coefficient of the fitted parabola.
        {"TSDeriv2($x, 5)", {{"x", {0, 1, 4, 9, 16, 25}}}, {NaN, NaN, NaN, NaN, 1, 1}, 1e-12},
        {"TSDeriv2($x, 4)", {{"x", {3, 5, 7, 9, 11}}}, {NaN, NaN, NaN, 0, 0}, 1e-12},
        {"TSDeriv2($x, 2)", {{"x", {1, 4, 9}}}, {NaN, NaN, NaN}},
        {"TSDeriv2($x, 3)", {{"x", {0, 1, 4, NaN, 1, 4, 9, 16}}}, {NaN, NaN, 1, NaN, NaN, NaN, 1, 1}, 1e-12},
    };
}

// An expected NaN or infinity, or a tolerance of 0, needs an exact match in which NaN matches only
// NaN; otherwise the absolute difference must lie within the tolerance, so a NaN result fails
// against a finite expectation because the comparison is false.
bool Same(double actual, double expected, double tolerance)
{
    if (std::isnan(expected) || std::isinf(expected) || tolerance == 0.0) {
        return (std::isnan(actual) && std::isnan(expected)) || actual == expected;
    }
    return std::fabs(actual - expected) <= tolerance;
}

// A fixture that only carries one ValueCase per instance.
class OmbraOperatorValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(OmbraOperatorValueTest, GivesTheDefinedRows)
{
    const ValueCase& c = GetParam();
    const std::vector<double> actual = Testing::Ombra::Evaluate(c.Formula, c.Data);
    // ASSERT stops the case on a size mismatch, so the loop below never indexes past either
    // vector.
    ASSERT_EQ(actual.size(), c.Expected.size()) << c.Formula;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_TRUE(Same(actual[i], c.Expected[i], c.Tolerance))
            << c.Formula << " row " << i << ": " << actual[i] << " expected " << c.Expected[i];
    }
}

// Runs GivesTheDefinedRows once for each entry returned by Cases().
INSTANTIATE_TEST_SUITE_P(Operators, OmbraOperatorValueTest, ::testing::ValuesIn(Cases()));

// One value far beyond its neighbours (a sentinel, a price in the wrong unit) leaves the
// running sums without their precision; once it has left the window the rows are those of the
// window's own values again, to the rounding of a few additions, whatever the value.
struct AfterExtremeCase {
    const char* Formula;
    // The columns with the extreme value in place.
    Testing::Columns (*Data)(double extreme);
    // The rows from this one on are past the extreme value.
    std::size_t From;
    // Rows from From to the last row; the test requires From + Expected.size() rows in all.
    std::vector<double> Expected;
};

TEST(OmbraOperatorRowsTest, RowsAfterAnExtremeValueLeftAreTheWindowsOwn)
{
    // For TSBias($x, 2) at row 3, the window {0.3, 0.7} has mean 0.5, giving (0.7 - 0.5) / 0.5 =
    // 0.4, and row 4 gives (0.1 - 0.4) / 0.4 = -0.75. For TSVwap at row 3, (3 * 0.3 + 4 * 0.7) /
    // 1.0 = 3.7. The lambdas capture nothing, so they convert to the Data function pointer.
    const AfterExtremeCase cases[] = {
        {"TSBias($x, 2)", [](double e) { return Testing::Columns{{"x", {1, e, 0.3, 0.7, 0.1}}}; }, 3, {0.4, -0.75}},
        {"TSDoubleSma($x, 1, 3)", [](double e) { return Testing::Columns{{"x", {0.1, 0.2, e, 0.4, 0.5, 0.6, 0.7}}}; },
         5, {0.1, 0.1}},
        {"TSDoubleSma($x, 3, 1)", [](double e) { return Testing::Columns{{"x", {0.1, 0.2, e, 0.4, 0.5, 0.6, 0.7}}}; },
         5, {-0.1, -0.1}},
        // The extreme value as a price, then as a volume: each running sum is rebuilt.
        {"TSVwap($x, $y, 2)",
         [](double e) { return Testing::Columns{{"x", {1, e, 3, 4, 5}}, {"y", {0.1, 0.2, 0.3, 0.7, 0.9}}}; }, 3,
         {3.7, 7.3 / 1.6}},
        {"TSVwap($x, $y, 2)",
         [](double e) { return Testing::Columns{{"x", {1, 2, 3, 4, 5}}, {"y", {0.1, e, 0.3, 0.7, 0.9}}}; }, 3,
         {3.7, 7.3 / 1.6}},
    };
    for (const AfterExtremeCase& c : cases) {
        // Positive and negative extremes, up to the largest finite double, must all leave the same
        // later rows within 1e-12.
        for (const double extreme : {1e12, 1e100, 1e160, -1e160, std::numeric_limits<double>::max()}) {
            const std::vector<double> actual = Testing::Ombra::Evaluate(c.Formula, c.Data(extreme));
            ASSERT_EQ(actual.size(), c.From + c.Expected.size()) << c.Formula;
            for (std::size_t k = 0; k < c.Expected.size(); ++k) {
                EXPECT_NEAR(actual[c.From + k], c.Expected[k], 1e-12)
                    << c.Formula << " with " << extreme << ", row " << c.From + k;
            }
        }
    }
}

// Values each 2^30 times the next: every removal takes the sum's precision, and every row
// after the first window is the window's own, to the bit, as summed afresh.
TEST(OmbraOperatorRowsTest, ValuesEachFarBeyondTheNextAreSummedAfreshEveryRow)
{
    // Each value is about 2^30 times the next, so subtracting the outgoing value from a running
    // sum would leave nothing of the smaller one.
    const std::vector<double> x{1.1 * 0x1p90, 1.3 * 0x1p60, 1.7 * 0x1p30, 1.9, 1.3 * 0x1p-30, 1.7 * 0x1p-60};
    const std::vector<double> bias = Testing::Ombra::Evaluate("TSBias($x, 2)", {{"x", x}});
    ASSERT_EQ(bias.size(), x.size());
    // Starts at row 1, the first full window of 2. EXPECT_EQ demands the exact bits of the mean
    // summed afresh from the two window values.
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double mean = (x[i - 1] + x[i]) / 2;
        EXPECT_EQ(bias[i], (x[i] - mean) / mean) << "row " << i;
    }
}

// One call per operator, with W standing for the window; the row-wise calls contain no W and pass
// through WithWindow unchanged.
const char* const EveryCall[] = {
    "CSClip($x, 0, 1)", "CSFillNa($x, 0)", "TSLogRet($x)", "TSPctSigmoid($x)", "CSSin($x)", "CSCos($x)",
    "CSTan($x)", "CSExp($x)", "CSTanh($x)", "TSRankSub($x, $y, W)", "TSRankDiv($x, $y, W)", "TSVwap($x, $y, W)",
    "TSIv($x, W)", "TSQuantileDiff($x, W, 0.3)", "TSSnr($x, W)", "TSRollingGap($x, W)", "TSAutoCorr($x, W)",
    "TSXyRsquare($x, $y, W)", "TSBias($x, W)", "TSMar($x, W)", "TSUltimateSmooth($x, W)", "TSDoubleSma($x, W, W)",
    "TSDoubleSma($x, 1, W)", "TSKdjJ($x, W, 2)", "TSMode($x, W)", "TSRollingArgMax($x, W)", "TSDeriv2($x, W)",
};

// Replaces every 'W' with window. The next search starts after the inserted text, so a 'W' inside
// the window string is not replaced again; "TSDoubleSma($x, W, W)" with "3" becomes
// "TSDoubleSma($x, 3, 3)".
std::string WithWindow(std::string formula, const std::string& window)
{
    for (std::size_t at = formula.find('W'); at != std::string::npos; at = formula.find('W', at + window.size())) {
        formula.replace(at, 1, window);
    }
    return formula;
}

TEST(OmbraOperatorRowsTest, NoRowsGiveAnEmptyResult)
{
    for (const char* call : EveryCall) {
        const std::string formula = WithWindow(call, "3");
        EXPECT_TRUE(Testing::Ombra::Evaluate(formula, Empty).empty()) << formula;
    }
    // ExtFeature takes no window and is checked on its own, reading field x of the empty columns.
    EXPECT_TRUE(Testing::Ombra::Evaluate("CSExtFeature('x')", Empty).empty());
}

// A window far beyond the rows present gives NaN wherever a full window is needed and sizes
// nothing by the window (an allocation of 2^31 entries would fail or take seconds).
TEST(OmbraOperatorRowsTest, HugeWindowsOverFewRowsAllocateByRows)
{
    const Testing::Columns data{{"x", Line(10, 1, 1.5)}, {"y", Line(10, 4, -0.5)}};
    for (const char* call : EveryCall) {
        const std::string formula = WithWindow(call, "2147483647");
        const std::vector<double> values = Testing::Ombra::Evaluate(formula, data);
        ASSERT_EQ(values.size(), 10u) << formula;
        // Calls without the window are row-wise, and UltimateSmooth returns x itself over the
        // first four rows, so neither is expected to be all NaN; for them only the row count is
        // checked.
        if (formula.find("2147483647") == std::string::npos || formula.find("UltimateSmooth") != std::string::npos) {
            continue;
        }
        for (double value : values) {
            EXPECT_TRUE(std::isnan(value)) << formula;
        }
    }
}

TEST(OmbraOperatorRowsTest, ModeKeepsTheFormOfTheFirstOccurrence)
{
    // -0.0 and 0.0 compare equal. So at row 2 the window {-0.0, 0.0, 1} counts zero twice and must
    // return its first form, -0.0. At row 3 the window {0.0, 1, 0.0} starts with +0.0, and row 5's
    // window {0.0, 1, 1} has 1 twice.
    const std::vector<double> values = Testing::Ombra::Evaluate("TSMode($x, 3)", {{"x", {-0.0, 0.0, 1, 0.0, 1, 1}}});
    EXPECT_EQ(values[2], 0.0);
    EXPECT_TRUE(std::signbit(values[2]));
    EXPECT_FALSE(std::signbit(values[3]));
    EXPECT_EQ(values[5], 1.0);
}

TEST(OmbraOperatorRowsTest, ExtFeatureHandsOutTheLoadedColumnAndDeclaresIt)
{
    const Operators::ExtFeatureOperator feature("y");
    const Core::FactorDataPtr data = Testing::MakeData({{"x", {1}}, {"y", {2}}});
    // The result must be the very column loaded for y, checked with SameAs, not merely a column
    // with equal values.
    const Core::FactorSeries result = feature.Evaluate({data, nullptr}, {});
    EXPECT_TRUE(result.Doubles().SameAs(data->GetField("y")));
    Core::FieldNameSet fields;
    // Declaring "$$Y" is expected to add exactly the field Y to the set.
    Operators::ExtFeatureOperator("$$Y").CollectAdditionalFields(fields);
    EXPECT_EQ(fields, Core::FieldNameSet{"Y"});
    EXPECT_EQ(Core::Testing::MessageOf([&] { Testing::Ombra::Evaluate("CSExtFeature('z')", {{"x", {1}}}); }),
              "Field 'z' not found.");
    // RequiredFields must list the field named inside CSExtFeature alongside the $-referenced
    // field, in the order close, open.
    EXPECT_EQ(Testing::Ombra::Compile("CSExtFeature('close') + $open")->RequiredFields(),
              (std::vector<std::string>{"close", "open"}));
}

// The rows before (Lookback) and after (Lookahead) the current row that a compiled formula is
// expected to reach.
struct ExtentCase {
    const char* Formula;
    int32_t Lookback;
    int32_t Lookahead;
};

// Ref($y, 2) reaches 2 back and Ref($x, -1) 1 ahead, so CSClip takes the larger of each, 2 and 1.
// A window w adds w - 1, as in TSMode(Ref($x, 1), 4) giving 1 + 3 = 4, while TSSnr and
// TSQuantileDiff add w. TSMar adds 2 * w, so 2 + 2 * 1073741823 exceeds 32 bits and the lookback
// stops at 2147483647; that value is also expected from TSUltimateSmooth and TSKdjJ.
const ExtentCase Extents[] = {
    {"CSClip($x, Ref($y, 2), Ref($x, -1))", 2, 1},
    {"CSExtFeature('x')", 0, 0},
    {"TSLogRet(Ref($x, 3))", 4, 0},
    {"TSPctSigmoid(Ref($x, -2))", 1, 2},
    {"TSRankSub($x, Ref($y, 1), 5)", 5, 0},
    {"TSQuantileDiff($x, 5)", 5, 0},
    {"TSSnr(Ref($x, -3), 4)", 4, 3},
    {"TSIv($x, 2147483647)", 2147483646, 0},
    {"TSSnr(Ref($x, 1), 2147483647)", 2147483647, 0},
    {"TSMar($x, 3)", 6, 0},
    {"TSMar(Ref($x, 2), 1073741823)", 2147483647, 0},
    // 2 * w above the 32-bit range adds nothing.
    {"TSMar(Ref($x, 2), 1073741824)", 2, 0},
    {"TSMar($x, 2147483647)", 0, 0},
    {"TSUltimateSmooth(Ref($x, -4), 3)", 2147483647, 4},
    {"TSKdjJ($x, 3, 1)", 2147483647, 0},
    {"TSDoubleSma($x, 3, 8)", 7, 0},
    {"TSDoubleSma($x, 8, 3)", 7, 0},
    {"TSDeriv2($x, 1)", 0, 0},
    {"TSMode(Ref($x, 1), 4)", 4, 0},
};

TEST(OmbraOperatorRowsTest, ExtentsAddTheWindowToTheArguments)
{
    for (const ExtentCase& c : Extents) {
        const Core::CompiledFactorPtr compiled = Testing::Ombra::Compile(c.Formula);
        EXPECT_EQ(compiled->Lookback(), c.Lookback) << c.Formula;
        EXPECT_EQ(compiled->Lookahead(), c.Lookahead) << c.Formula;
    }
}

// Calls each operator's Evaluate directly, without parsing, so the operator itself must reject a
// wrong count of arguments; a two-row scalar series stands in for every argument.
TEST(OmbraOperatorRowsTest, EvaluateRetestsItsArgumentCount)
{
    const Core::FactorDataPtr data = Testing::MakeData({{"x", {1, 2}}});
    const Core::FactorSeries x = Core::FactorSeries::Scalar(1.0, 2);
    const std::vector<Core::FactorSeries> one{x};
    const std::vector<Core::FactorSeries> four{x, x, x, x};
    const Core::FactorOperatorContext context{data, nullptr};
    const auto message = [&](const Core::IFactorOperator& op, const std::vector<Core::FactorSeries>& args) {
        return Core::Testing::MessageOf([&] { op.Evaluate(context, args); });
    };
    EXPECT_EQ(message(Operators::ClipOperator(), one), "Clip expects 3 expression arguments: Clip(x, lower, upper).");
    EXPECT_EQ(message(Operators::OmbraUnaryOperator(Operators::OmbraUnaryKind::Tanh), four),
              "Tanh expects 1 expression argument.");
    EXPECT_EQ(message(Operators::OmbraUnaryOperator(Operators::OmbraUnaryKind::Cos), {}),
              "Cos expects 1 expression argument.");
    EXPECT_EQ(message(Operators::ExtFeatureOperator("x"), one),
              "ExtFeature expects 0 expression arguments: ExtFeature('field').");
    EXPECT_EQ(message(Operators::QuantileDiffOperator(2, 0.5), four),
              "QuantileDiff expects 2 or 3 expression args: QuantileDiff(x, window[, q]).");
    // Three arguments lie within "2 or 3", so this call is expected to pass the count check rather
    // than throw.
    EXPECT_EQ(message(Operators::QuantileDiffOperator(1, 0.5), {x, x, x}), "no error");
    EXPECT_EQ(message(Operators::KdjJOperator(3, 1.0), one),
              "KdjJ expects 3 expression arguments: KdjJ(x, slowWindow, com).");
}

} // namespace
} // namespace Lumo::Factor::Extension
