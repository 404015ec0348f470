/*
 * Checks the Ombra operator factories' argument rules and the operator table's registration. Each
 * case compiles one formula through the Ombra test support, and the message it yields must match
 * the case's text word for word, so both the check that fires and the order in which checks run
 * are pinned down. A second test walks OmbraOperatorTable::Rows in order. It checks that each name
 * resolves in the default registry, that the names match a fixed list, and that the registry's
 * version equals the number of names.
 */
#include "Lumo.Factor.Core/CoreTestSupport.h"
#include "Lumo.Factor.Extension/Default/OmbraTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Lumo::Factor::Extension {
namespace {

// One parameterised case. Both fields are plain C strings, so the Cases table is a static
// aggregate that ValuesIn can read directly.
struct FactoryCase {
    // The formula text, handed to the parser unchanged. It is also streamed on failure, because
    // the instances are otherwise told apart only by their index in Cases.
    const char* Formula;
    // The composed message of the compile error; "no error" for a call that compiles.
    const char* Message;
};

// Every call goes through the parser, so constants reach the factories as written:
// negated, parenthesised, NaN and Inf words, booleans and computed expressions.
const FactoryCase Cases[] = {
    // Counts of expression and string arguments.
    {"CSClip($x, 1)", "CSClip expects 3 expression args and 0 string args, got 2 expr and 0 string."},
    {"CSClip($x, 'a', 1)", "CSClip expects 3 expression args and 0 string args, got 2 expr and 1 string."},
    {"CSFillNa($x)", "CSFillNa expects 2 expression args and 0 string args, got 1 expr and 0 string."},
    {"TSLogRet($x, 1)", "TSLogRet expects 1 expression args and 0 string args, got 2 expr and 0 string."},
    {"TSPctSigmoid()", "TSPctSigmoid expects 1 expression args and 0 string args, got 0 expr and 0 string."},
    {"CSTanh($x, $x)", "CSTanh expects 1 expression args and 0 string args, got 2 expr and 0 string."},
    {"TSMar($x)", "TSMar expects 2 expression args and 0 string args, got 1 expr and 0 string."},
    {"TSRankSub($x, 3)", "TSRankSub expects 3 expression args and 0 string args, got 2 expr and 0 string."},
    {"TSKdjJ($x, 9, 1, 1)", "TSKdjJ expects 3 expression args and 0 string args, got 4 expr and 0 string."},
    // The string-literal field of CSExtFeature.
    {"CSExtFeature(5)", "CSExtFeature expects 0 expression args and 1 string args, got 1 expr and 0 string."},
    {"CSExtFeature('  ')", "Field cannot be empty. (Parameter 'field')"},
    {"CSExtFeature('')", "Field cannot be empty. (Parameter 'field')"},
    {"CSExtFeature(' x ')", "no error"},
    // Window constants: positive 32-bit integers read from numeric literals.
    {"TSRankSub($x, $y, 0)", "window must be > 0. (Parameter 'window')"},
    {"TSRankDiv($x, $y, -(3))", "window must be > 0. (Parameter 'window')"},
    {"TSVwap($x, $y, 2.5)", "Expected an integer, got 2.5. (Parameter 'v')"},
    {"TSIv($x, NaN)", "Value must be a finite number. (Parameter 'v')"},
    {"TSIv($x, -Inf)", "Value must be a finite number. (Parameter 'v')"},
    {"TSSnr($x, infinity)", "Value must be a finite number. (Parameter 'v')"},
    {"TSRollingGap($x, $y)", "TSRollingGap argument 1 must be a numeric literal."},
    {"TSAutoCorr($x, 2 + 1)", "TSAutoCorr argument 1 must be a numeric literal."},
    {"TSMode($x, True)", "TSMode argument 1 must be a numeric literal."},
    {"TSXyRsquare($x, $y, 'a')", "TSXyRsquare expects 3 expression args and 0 string args, got 2 expr and 1 string."},
    {"TSRollingArgMax($x, 1e-13)", "window must be > 0. (Parameter 'window')"},
    {"TSDeriv2($x, 5 )", "no error"},
    {"TSBias($x, ((-(-4))))", "no error"},
    {"TSIv($x, 3e9)", "no error"},
    {"TSMar($x, 0)", "timeperiod must be > 0. (Parameter 'timeperiod')"},
    {"TSMar($x, -3e9)", "timeperiod must be > 0. (Parameter 'timeperiod')"},
    // TSQuantileDiff: its own count rule, then window, then q.
    {"TSQuantileDiff($x)", "QuantileDiff expects 2 or 3 expression args: QuantileDiff(x, window[, q])."},
    {"TSQuantileDiff($x, 3, 0.5, 1)", "QuantileDiff expects 2 or 3 expression args: QuantileDiff(x, window[, q])."},
    {"TSQuantileDiff($x, 3, 'q')", "QuantileDiff expects 2 or 3 expression args: QuantileDiff(x, window[, q])."},
    {"TSQuantileDiff($x, 0, 2)", "window must be > 0. (Parameter 'window')"},
    {"TSQuantileDiff($x, 3, 1.5)", "q must be in [0, 1]. (Parameter 'q')"},
    {"TSQuantileDiff($x, 3, -0.01)", "q must be in [0, 1]. (Parameter 'q')"},
    {"TSQuantileDiff($x, 3, $y)", "TSQuantileDiff argument 2 must be a numeric literal."},
    {"TSQuantileDiff($x, 3, -0.0)", "no error"},
    {"TSQuantileDiff($x, 3)", "no error"},
    // TSUltimateSmooth: any finite positive double.
    {"TSUltimateSmooth($x, 0)", "period must be > 0. (Parameter 'period')"},
    {"TSUltimateSmooth($x, -2.5)", "period must be > 0. (Parameter 'period')"},
    {"TSUltimateSmooth($x, Nan)", "Value must be a finite number. (Parameter 'v')"},
    {"TSUltimateSmooth($x, 2.5)", "no error"},
    // TSDoubleSma: fast, then slow; no order between them.
    {"TSDoubleSma($x, 0, 0)", "fast must be > 0. (Parameter 'fast')"},
    {"TSDoubleSma($x, 1.5, 0)", "Expected an integer, got 1.5. (Parameter 'v')"},
    {"TSDoubleSma($x, 5, -1)", "slow must be > 0. (Parameter 'slow')"},
    {"TSDoubleSma($x, 10, 3)", "no error"},
    // TSKdjJ: slow, then com >= 0 (a double).
    {"TSKdjJ($x, 0, -1)", "slow must be > 0. (Parameter 'slow')"},
    {"TSKdjJ($x, 9, -1)", "com must be >= 0. (Parameter 'com')"},
    {"TSKdjJ($x, 9, -(-(0.5)))", "no error"},
    {"TSKdjJ($x, 9, 0)", "no error"},
};

// Each element of Cases becomes one test instance through the instantiation below.
class OmbraOperatorFactoryTest : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(OmbraOperatorFactoryTest, ChecksTheCallAsWritten)
{
    const FactoryCase& c = GetParam();
    // The lambda wraps the compile so that MessageOf can capture what it produces. A call that
    // compiles must yield "no error", and one that fails must yield exactly the composed message
    // in the case.
    EXPECT_EQ(Core::Testing::MessageOf([&] { Testing::Ombra::Compile(c.Formula); }), c.Message) << c.Formula;
}

// ValuesIn reads the whole array, so adding a row to Cases adds a test with no other change.
INSTANTIATE_TEST_SUITE_P(Calls, OmbraOperatorFactoryTest, ::testing::ValuesIn(Cases));

TEST(OmbraOperatorTableTest, RegistersEveryNameOnceInOrder)
{
    // The default set's registry is what should hold every name the table lists.
    const auto registry = Testing::Ombra::DefaultSetRegistry();
    // The order is the table's row order. Moving a row, adding or dropping one, or registering a
    // name twice makes the final comparison fail.
    const std::vector<std::string> expected{
        "CSClip", "CSFillNa", "TSZScore", "CSExtFeature", "CSInv", "TSLogRet", "TSPctSigmoid", "CSSin", "CSCos", "CSTan", "CSExp",
        "CSTanh", "TSRankSub", "TSRankDiv", "TSVwap", "TSIv", "TSQuantileDiff", "TSSnr", "TSRollingGap",
        "TSAutoCorr", "TSXyRsquare", "TSBias", "TSMar", "TSUltimateSmooth", "TSDoubleSma", "TSKdjJ", "TSMode",
        "TSRollingArgMax", "TSDeriv2"};
    std::vector<std::string> names;
    // The names are collected in iteration order, so the comparison below checks order as well as
    // content.
    for (const OmbraOperatorRow& row : OmbraOperatorTable::Rows()) {
        names.emplace_back(row.Name);
        // TryGet uses this as an out-parameter and overwrites it on each row. Only its boolean
        // result is checked here.
        Core::FactorOperatorFactory factory;
        // A name that the table lists but the registry cannot find is reported by name.
        EXPECT_TRUE(registry->TryGet(row.Name, factory)) << row.Name;
    }
    // Comparing whole vectors catches a missing, extra, duplicated or reordered name in one check.
    EXPECT_EQ(names, expected);
    // The version must equal the count of names, 29 here. The test therefore requires one version
    // step for each registered name.
    EXPECT_EQ(registry->Version(), static_cast<int32_t>(expected.size()));
}

} // namespace
} // namespace Lumo::Factor::Extension
