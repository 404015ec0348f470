/*
 * Tests FactorExtensionRegistry::RegisterDefaults, which adds the default, TA-Lib and
 * compatibility operator sets to a registry in one call. The three lists below mirror those sets.
 * The tests count registrations through the registry's Version, check that every distinct name
 * resolves through TryGet, and check which operator answers where two sets share a name.
 * FilledRegistry gives each test a fresh registry, so counts begin at zero.
 */
#include "Lumo.Factor.Core/CoreTestSupport.h"
#include "Lumo.Factor.Core/FactorEngine.h"
#include "Lumo.Factor.Extension/ExtensionTestData.h"
#include "Lumo.Factor.Extension/FactorExtensionRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Lumo::Factor::Extension {
namespace {

// Every name of the three sets as a host writes it; 126 registrations, two names shared.
const std::vector<std::string> DefaultNames{
    "CSClip", "CSFillNa", "TSZScore", "CSExtFeature", "CSInv", "TSLogRet", "TSPctSigmoid", "CSSin", "CSCos",
    "CSTan", "CSExp", "CSTanh", "TSRankSub", "TSRankDiv", "TSVwap", "TSIv", "TSQuantileDiff", "TSSnr",
    "TSRollingGap", "TSAutoCorr", "TSXyRsquare", "TSBias", "TSMar", "TSUltimateSmooth", "TSDoubleSma", "TSKdjJ",
    "TSMode", "TSRollingArgMax", "TSDeriv2"};
// The TA-Lib names, 54 of them, the same calls the TA-Lib builder tests compile one by one.
const std::vector<std::string> TalibNames{
    "TSAtr", "TSMama", "TSFama", "TSRsi", "TSAd", "TSAdOsc", "TSObv", "TSMfi", "TSMom", "TSRoc", "TSTrix",
    "TSMacd", "TSMacdSig", "TSMacdHist", "TSAdx", "TSCci", "TSDx", "TSPlusDi", "TSMinusDi", "TSPlusDm",
    "TSMinusDm", "TSTrange", "TSBeta", "TSCorrel", "TSLinReg", "TSLinRegAngle", "TSLinRegInt", "TSLinRegSlope",
    "TSStdDev", "TSTaVar", "TSBop", "TSTrima", "TSTema", "TSBbUp", "TSBbMid", "TSBbLow", "TSSar", "TSSarExt",
    "TSTaWma", "TSDema", "TSKama", "TSMidPoint", "TSMidPrice", "TSTsf", "TSApo", "TSCmo", "TSPpo", "TSRocP",
    "TSRocR", "TSAroonUp", "TSAroonDown", "TSAroonOsc", "TSStochK", "TSStochD"};
// The compatibility names, 43 of them; CSInv and TSZScore also appear in the default list, which
// gives the two shared names.
const std::vector<std::string> CompatNames{
    "CSSqrt", "CSFloor", "CSPow", "CSLog1P", "CSInv", "CSMaxN", "CSMinN", "TSSequence", "TSCount", "TSSumAcc",
    "TSZScore", "TSSum", "TSMean", "TSStd", "TSVar", "TSMax", "TSMin", "TSMedian", "TSRank", "TSSkew", "TSKurt",
    "TSMad", "TSCorr", "TSQuantile", "TSPctChange", "TSArgMax", "TSArgMin", "TSHighDay", "TSLowDay", "TSProd",
    "TSDecayLinear", "TSSumIf", "TSFilter", "TSCovariance", "TSRegBeta", "TSRegResi", "TSBbMiddle", "TSBbUpper",
    "TSBbLower", "TSPercentile", "TSSma", "TSMacdCompat", "TSRsiCompat"};

// A new registry per call, so each test sees exactly one RegisterDefaults worth of registrations.
std::shared_ptr<Core::FactorOperatorRegistry> FilledRegistry()
{
    auto registry = std::make_shared<Core::FactorOperatorRegistry>();
    FactorExtensionRegistry::RegisterDefaults(registry.get());
    return registry;
}

TEST(FactorExtensionRegistryTest, NullRegistryIsRefused)
{
    // A null pointer is refused with an argument-null message naming the parameter registry.
    EXPECT_EQ(Core::Testing::MessageOf([] { FactorExtensionRegistry::RegisterDefaults(nullptr); }),
              "Value cannot be null. (Parameter 'registry')");
}

TEST(FactorExtensionRegistryTest, OneCallMakes126RegistrationsOf124Names)
{
    // 29 default, 54 TA-Lib and 43 compatibility names make 126; the set drops the two repeats to
    // leave 124.
    ASSERT_EQ(DefaultNames.size() + TalibNames.size() + CompatNames.size(), 126u);
    std::set<std::string> distinct(DefaultNames.begin(), DefaultNames.end());
    distinct.insert(TalibNames.begin(), TalibNames.end());
    distinct.insert(CompatNames.begin(), CompatNames.end());
    ASSERT_EQ(distinct.size(), 124u);

    const auto registry = FilledRegistry();
    // Version counts registrations, not distinct names: 126 after one call, though only 124 names
    // exist.
    EXPECT_EQ(registry->Version(), 126);
    for (const std::string& name : distinct) {
        Core::FactorOperatorFactory factory;
        EXPECT_TRUE(registry->TryGet(name, factory)) << name;
    }

    // A second call into the same registry registers all 126 again without throwing, taking the
    // counter to 252.
    FactorExtensionRegistry::RegisterDefaults(registry.get());
    EXPECT_EQ(registry->Version(), 252);
}

// For the two shared names, the test tells the bound operator apart by how it compiles and
// evaluates.
TEST(FactorExtensionRegistryTest, SharedNamesEndBoundToTheCompatibilityOperators)
{
    Core::FactorEngine engine(FilledRegistry());
    const auto data = Testing::MakeData({{"x", {1, 2, 4}}});
    // The compatibility z-score: an optional window, pandas' rolling mean and sample deviation.
    EXPECT_NO_THROW(engine.Compile("TSZScore($x)"));
    // Window 3 over 1, 2, 3: row 0 is NaN; row 1 uses 1 and 2, mean 1.5 and sample deviation
    // 0.7071…, giving 0.5 / 0.7071… = 0.7071…; row 2 uses all three, mean 2 and deviation 1,
    // giving 1.
    const Core::FactorValue zscore = engine.Compile("TSZScore($x, 3)")->Evaluate(Testing::MakeData({{"x", {1, 2, 3}}}));
    EXPECT_TRUE(std::isnan(zscore.Values[0]));
    EXPECT_EQ(zscore.Values[1], 0.7071067811865475);
    EXPECT_EQ(zscore.Values[2], 1.0);
    // CSInv, the other shared name, compiles and gives 1/x: row 2 holds 4, so the result is 0.25.
    const Core::FactorValue inverse = engine.Compile("CSInv($x)")->Evaluate(data);
    EXPECT_EQ(inverse.Values[2], 0.25);
}

} // namespace
} // namespace Lumo::Factor::Extension
