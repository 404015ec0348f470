// Cross-sectional and cross-instrument operators through the engine: compiled
// expressions evaluated instrument by instrument, as a factor request does.
#include "Lumo.Factor.Core/CompiledFactor.h"
#include "Lumo.Factor.Core/FactorEngine.h"
#include "Lumo.Factor.Core/FactorEvaluationScope.h"
#include "Lumo.Factor.Core/FactorOperatorRegistry.h"
#include "Lumo.Factor.Core/Internal/Nodes/CrossSectionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace Lumo::Factor::Core {
namespace {

using namespace Testing::CrossSection;

// Bundles a factor engine whose registry resolves "Count" to one shared counting operator.
struct Engine {
    // Every creation of "Count" returns this same object, so its tally accumulates across compiles
    // and requests of one engine.
    std::shared_ptr<CountingOperator> Counter = std::make_shared<CountingOperator>();
    std::shared_ptr<FactorOperatorRegistry> Registry = std::make_shared<FactorOperatorRegistry>();
    std::unique_ptr<FactorEngine> Factors;

    Engine()
    {
        Registry->Register("Count", [counter = Counter](const FactorOperatorCreateContext&) { return counter; });
        // The engine is built after registration so that compiled expressions can resolve "Count".
        Factors = std::make_unique<FactorEngine>(Registry);
    }

    // One request (its own, unless one is given), every instrument in a scope of its own inside it.
    std::map<std::string, std::vector<double>> EvaluateAll(const std::string& expression,
                                                           const std::shared_ptr<FactorWorkspace>& workspace,
                                                           FactorEvaluationScope* request = nullptr)
    {
        // When no request is given, this local scope acts as the request and ends with the call,
        // so each such call builds its panels afresh.
        FactorEvaluationScope own;
        FactorEvaluationScope& scope = request != nullptr ? *request : own;
        const CompiledFactorPtr factor = Factors->Compile(expression);
        std::vector<std::string> names = workspace->Instruments();
        // Ordinal sorting fixes the evaluation order, so the same instrument is always evaluated
        // first.
        std::sort(names.begin(), names.end(), Platform::OrdinalLess{});
        std::map<std::string, std::vector<double>> results;
        for (const std::string& name : names) {
            // Each instrument scope is nested in the request scope, which lets instruments share
            // the request's panels.
            FactorEvaluationScope instrument(scope);
            const FactorValue value =
                factor->Evaluate(workspace->Get(name), workspace, std::nullopt, std::nullopt, false, &instrument);
            results[name] = std::vector<double>(value.Values.begin(), value.Values.end());
        }
        return results;
    }
};

TEST(CrossSectionEngineTest, CompiledPanelIsComputedOncePerRequest)
{
    for (auto mode : {WorkspaceCrossInstrumentMode::UnionAligned, WorkspaceCrossInstrumentMode::JaggedProjected}) {
        auto workspace = Workspace(mode, {Instrument("A", {1, 5}, Days({1, 2})), Instrument("B", {3, 2}, Days({1, 2})),
                                          Instrument("C", {2, NaN}, Days({1, 2}))});
        Engine engine;
        // A rank is position over the count of non-NaN values. At t0, values 1, 3 and 2 give A
        // 1/3, C 2/3 and B 1. At t1 C is NaN, so A (5) is 2 of 2, giving 1.0.
        const auto first = engine.EvaluateAll("CSRank(Count($v))", workspace);
        EXPECT_TRUE(SameValues(first.at("A"), {1.0 / 3, 1.0}));
        EXPECT_TRUE(SameValues(first.at("C"), {2.0 / 3, NaN}));
        EXPECT_EQ(engine.Counter->Count(), 3);
        // A second call opens a new request, so the panel is rebuilt and the counter rises by
        // another 3.
        const auto again = engine.EvaluateAll("CSRank(Count($v))", workspace);
        for (const auto& [name, values] : first) {
            EXPECT_TRUE(SameValues(again.at(name), values)) << name;
        }
        EXPECT_EQ(engine.Counter->Count(), 6);

        workspace->Add("D", Instrument("D", {0, 9}, Days({1, 2})));
        const auto second = engine.EvaluateAll("CSRank(Count($v))", workspace);
        // All four instruments are counted again, so 6 + 4 = 10. At t0 A (1) is second of 1, 3, 2
        // and 0, giving 0.5. At t1 it is second of three non-NaN values, giving 2/3.
        EXPECT_EQ(engine.Counter->Count(), 10);
        EXPECT_TRUE(SameValues(second.at("A"), {0.5, 2.0 / 3}));
    }
}

TEST(CrossSectionEngineTest, NestedOperatorsAndBenchmarksCompose)
{
    auto workspace = Workspace(WorkspaceCrossInstrumentMode::JaggedProjected,
                               {Instrument("A", {1, 2, 3}, Days({1, 2, 3})), Instrument("B", {6, 4, 2}, Days({1, 2, 3})),
                                Instrument("IDX", {10, 20}, Days({2, 3}))});
    Engine engine;
    // Each instrument against the index, ranked across instruments.
    const auto relative = engine.EvaluateAll("CSRank($v / ChangeInstrument('idx', $v))", workspace);
    EXPECT_TRUE(SameValues(relative.at("A"), {NaN, 1.0 / 3, 2.0 / 3}));
    EXPECT_TRUE(SameValues(relative.at("B"), {NaN, 2.0 / 3, 1.0 / 3}));
    EXPECT_TRUE(SameValues(relative.at("IDX"), {1.0, 1.0}));
    const auto nested = engine.EvaluateAll("CSZScore(CSRank(Count($v)))", workspace);
    // The previous expression had no Count, so 3 means the inner rank panel was built once, not
    // once per outer row.
    EXPECT_EQ(engine.Counter->Count(), 3);
    // Z-scores use the n − 1 divisor. Day 1 ranks A 1/2 and B 1 have mean 0.75 and deviation about
    // 0.354, so A is −0.25 / 0.354 = −√0.5. Day 2 ranks 1/3, 2/3 and 1 give A −1, and day 3 puts A
    // at the mean.
    const std::vector<double> expected{-std::sqrt(0.5), -1.0, 0.0};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(nested.at("A")[i], expected[i], 1e-15);
    }
}

// Several threads evaluating one compiled factor over one workspace in one request share the
// request's panels and series, the layout and the projection maps: each gets the results of a
// lone evaluation.
TEST(CrossSectionEngineTest, ConcurrentEvaluationsAgreeWithALoneOne)
{
    for (auto mode : {WorkspaceCrossInstrumentMode::UnionAligned, WorkspaceCrossInstrumentMode::JaggedProjected}) {
        std::vector<FactorDataPtr> instruments;
        for (int i = 0; i < 6; ++i) {
            std::vector<double> values;
            for (int d = 0; d < 40; ++d) {
                // Each series gets NaN where d % 5 == i, so S0..S4 have NaNs on different days and
                // S5 has none.
                values.push_back(std::sin(i * 7.0 + d) * (d % 5 == i ? NaN : 1.0));
            }
            std::vector<int64_t> days;
            for (int d = 0; d < 40; ++d) {
                // In jagged mode d + d / (i + 2) spreads the days with gaps that depend on i, so
                // no two calendars match.
                days.push_back(mode == WorkspaceCrossInstrumentMode::JaggedProjected ? d + d / (i + 2) : d);
            }
            std::string name(1, 'S');
            name += std::to_string(i);
            instruments.push_back(Instrument(name, values, Days(days)));
        }
        const std::string expression = "CSRank(Mean($v, 3) - ChangeInstrument('S0', $v)) + CSScale(CSZScore($v))";
        auto workspace = Workspace(mode, instruments);
        Engine lone;
        const auto expected = lone.EvaluateAll(expression, workspace);

        Engine shared;
        // All four threads pass this one request scope, so they compete for the same cached
        // panels. The lone engine's results serve as the reference.
        FactorEvaluationScope request;
        std::vector<std::map<std::string, std::vector<double>>> results(4);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < results.size(); ++t) {
            threads.emplace_back([&, t] { results[t] = shared.EvaluateAll(expression, workspace, &request); });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (const auto& result : results) {
            for (const auto& [name, values] : expected) {
                EXPECT_TRUE(SameValues(result.at(name), values)) << name;
            }
        }
    }
}

} // namespace
} // namespace Lumo::Factor::Core
