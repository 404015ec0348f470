/*
 * Tests cross-sectional evaluation across instruments: when the argument is gathered in parallel,
 * how long panels stay cached, and which inputs are rejected. Helpers build reproducible random
 * workspaces and a cross-sectional node over a counting pass-through of $v. Each test then reads
 * from the counter how many times the argument ran. Panels are checked to be built once per
 * workspace version, request and precision flag, while instruments outside the workspace join
 * uncached. Error cases check message texts, aggregation of parallel failures in instrument order,
 * and that a failure caches nothing.
 */
#include "Lumo.Factor.Core/Internal/Nodes/CrossSectionEval.h"

#include "Lumo.Factor.Core/Internal/Nodes/CrossSectionNode.h"
#include "Lumo.Factor.Core/Internal/Nodes/CrossSectionScaleNode.h"
#include "Lumo.Factor.Core/Internal/Nodes/CrossSectionTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace Lumo::Factor::Core::Internal {
namespace {

using namespace Testing::CrossSection;

std::vector<double> RandomValues(std::mt19937_64& random, std::size_t count)
{
    // digit is uniform on 0..40. A 0 (1 in 41) gives NaN, and 1..40 give multiples of 0.25 up to
    // 10.0, so ties are common.
    std::uniform_int_distribution<int> digit(0, 40);
    std::vector<double> values(count);
    for (double& value : values) {
        const int d = digit(random);
        value = d == 0 ? NaN : static_cast<double>(d) * 0.25; // ties and gaps
    }
    return values;
}

// instruments of the given lengths, named W000, W001, ...; jagged ones on consecutive days.
std::shared_ptr<FactorWorkspace> RandomWorkspace(WorkspaceCrossInstrumentMode mode, const std::vector<int32_t>& lengths)
{
    // The seed is fixed for each call, so the same lengths always yield the same values.
    std::mt19937_64 random(42);
    std::vector<FactorDataPtr> instruments;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        std::vector<int64_t> days(static_cast<std::size_t>(lengths[i]));
        for (std::size_t d = 0; d < days.size(); ++d) {
            // Shifting by i % 3 offsets jagged calendars by 0, 1 or 2 days.
            days[d] = static_cast<int64_t>(d + i % 3);
        }
        std::string name = std::to_string(i);
        // Left-pads the index to three digits, so 7 becomes "007" and then "W007". Name order then
        // matches index order up to 999 instruments, which the 502-instrument case relies on.
        name.insert(0, 3 - std::min<std::size_t>(3, name.size()), '0');
        name.insert(0, 1, 'W');
        instruments.push_back(Instrument(name, RandomValues(random, days.size()), Days(days)));
    }
    return Workspace(mode, instruments);
}

struct Counted {
    // Root is made by Nodes, so the tree, the root and the counter are kept together in one heap
    // object.
    Tree Nodes;
    std::shared_ptr<CountingOperator> Counter;
    NodePtr Root;
};

// A cross-sectional node over a counting pass-through of $v.
std::unique_ptr<Counted> CountedCrossSection(CrossSectionKind kind, std::chrono::microseconds delay = {})
{
    auto counted = std::make_unique<Counted>();
    counted->Counter = std::make_shared<CountingOperator>(delay);
    const NodePtr field = counted->Nodes.Field();
    const NodePtr count =
        counted->Nodes.Make<CustomOperatorNode>(counted->Counter, std::vector<NodePtr>{field});
    counted->Root = counted->Nodes.Make<CrossSectionNode>(count, kind);
    return counted;
}

TEST(CrossSectionEvalTest, ParallelThresholds)
{
    // Seven other rows never go parallel, even with a million values. Eight or 500 others need at
    // least 250'000 values, and 501 others at 249'999 stay sequential, so the row count alone does
    // not decide.
    EXPECT_FALSE(CrossSectionEval::UseParallelLoop(7, 1'000'000));
    EXPECT_FALSE(CrossSectionEval::UseParallelLoop(8, 249'999));
    EXPECT_TRUE(CrossSectionEval::UseParallelLoop(8, 250'000));
    EXPECT_FALSE(CrossSectionEval::UseParallelLoop(501, 249'999));
    EXPECT_TRUE(CrossSectionEval::UseParallelLoop(500, 250'000));
}

struct ThresholdCase {
    const char* Label;
    WorkspaceCrossInstrumentMode Mode;
    std::vector<int32_t> Lengths; // the first instrument is evaluated first (the current one)
    bool Parallel;
};

std::vector<int32_t> Repeat(int32_t length, int32_t count, int32_t first)
{
    std::vector<int32_t> lengths(static_cast<std::size_t>(count), length);
    lengths.insert(lengths.begin(), first);
    return lengths;
}

class CrossSectionThresholdTest : public ::testing::TestWithParam<ThresholdCase> {};

// Around the thresholds the argument is evaluated once per instrument and the panel equals the
// one computed from the instruments' values directly, bit for bit.
TEST_P(CrossSectionThresholdTest, SequentialAndParallelGiveTheSamePanel)
{
    const ThresholdCase& c = GetParam();
    auto workspace = RandomWorkspace(c.Mode, c.Lengths);
    // Union rows must all have the current length, so the current length is counted once per other
    // row. Jagged mode sums the other rows' own lengths.
    int64_t otherValues = 0;
    for (std::size_t i = 1; i < c.Lengths.size(); ++i) {
        otherValues += c.Mode == WorkspaceCrossInstrumentMode::UnionAligned ? c.Lengths[0] : c.Lengths[i];
    }
    EXPECT_EQ(CrossSectionEval::UseParallelLoop(static_cast<int64_t>(c.Lengths.size()) - 1, otherValues), c.Parallel);

    auto counted = CountedCrossSection(CrossSectionKind::Rank, std::chrono::microseconds(200));
    const auto results = counted->Nodes.EvaluateAll(counted->Root, workspace);
    // On both the sequential and parallel routes the count equals the number of instruments, so
    // the argument ran once each.
    EXPECT_EQ(counted->Counter->Count(), static_cast<int>(c.Lengths.size())) << c.Label;

    CrossSectionEval::Matrix matrix;
    // Rows are gathered in the order the results are iterated, and expected rows are read back in
    // that same order below.
    for (const auto& [name, values] : results) {
        matrix.push_back(workspace->Get(name)->GetField("v"));
    }
    CrossSectionEval::MatrixPtr expected;
    if (c.Mode == WorkspaceCrossInstrumentMode::UnionAligned) {
        expected = CrossSectionNode::EvaluatePanel(matrix, c.Lengths[0], CrossSectionKind::Rank);
    } else {
        const auto layout = WorkspaceJaggedCrossSectionLayout::Get(workspace.get());
        expected = CrossSectionNode::EvaluateJaggedPanel(*layout, matrix, CrossSectionKind::Rank);
    }
    std::size_t row = 0;
    for (const auto& [name, values] : results) {
        const auto& expectedRow = (*expected)[row++];
        EXPECT_TRUE(SameValues(values, std::vector<double>(expectedRow.begin(), expectedRow.end())))
            << c.Label << " " << name;
    }
}

// Worked sizes: 501 others × 499 = 249'999 stays sequential, while 500 × 500 = 250'000 goes
// parallel. The jagged case with 7 others totals 280'000 values yet stays sequential for lack of
// rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrossSectionThresholdTest,
    ::testing::Values(
        ThresholdCase{"union 7 others", WorkspaceCrossInstrumentMode::UnionAligned, Repeat(35'715, 7, 35'715), false},
        ThresholdCase{"union 8 others 250000", WorkspaceCrossInstrumentMode::UnionAligned, Repeat(31'250, 8, 31'250), true},
        ThresholdCase{"union 501 others 249999", WorkspaceCrossInstrumentMode::UnionAligned, Repeat(499, 501, 499), false},
        ThresholdCase{"union 500 others 250000", WorkspaceCrossInstrumentMode::UnionAligned, Repeat(500, 500, 500), true},
        ThresholdCase{"jagged 7 others", WorkspaceCrossInstrumentMode::JaggedProjected, Repeat(40'000, 7, 10), false},
        ThresholdCase{"jagged 8 others 249999", WorkspaceCrossInstrumentMode::JaggedProjected,
                      [] { auto l = Repeat(31'250, 8, 10); l[8] = 31'249; return l; }(), false},
        ThresholdCase{"jagged 8 others 250000", WorkspaceCrossInstrumentMode::JaggedProjected, Repeat(31'250, 8, 10), true}));

TEST(CrossSectionEvalTest, PanelIsComputedOncePerWorkspaceVersion)
{
    for (auto mode : {WorkspaceCrossInstrumentMode::UnionAligned, WorkspaceCrossInstrumentMode::JaggedProjected}) {
        auto workspace = RandomWorkspace(mode, {5, 5, 5});
        auto counted = CountedCrossSection(CrossSectionKind::Zscore);
        const auto first = counted->Nodes.EvaluateAll(counted->Root, workspace);
        EXPECT_EQ(counted->Counter->Count(), 3);
        const auto second = counted->Nodes.EvaluateAll(counted->Root, workspace);
        // A second pass over the same workspace reuses the panel, so the count stays at 3.
        EXPECT_EQ(counted->Counter->Count(), 3);
        // Two evaluations of W001 return the same data pointer, so the row shares the cached
        // panel's storage.
        EXPECT_EQ(counted->Nodes.Evaluate(counted->Root, workspace->Get("W001"), workspace).Doubles().data(),
                  counted->Nodes.Evaluate(counted->Root, workspace->Get("W001"), workspace).Doubles().data());

        workspace->Add("W003", Instrument("W003", {1, 2, 3, 4, 5}, Days({0, 1, 2, 3, 4})));
        const auto third = counted->Nodes.EvaluateAll(counted->Root, workspace);
        // Adding W003 makes all four instruments be evaluated again, so 3 + 4 = 7. W000's z-score
        // changes because a fourth member joins the section.
        EXPECT_EQ(counted->Counter->Count(), 7);
        EXPECT_EQ(third.size(), 4u);
        EXPECT_FALSE(SameValues(third.at("W000"), first.at("W000")));
    }
}

// A panel belongs to the request that computed it: the node keeps nothing once the request is
// over, and the next request computes its own.
TEST(CrossSectionEvalTest, PanelLivesAsLongAsItsRequest)
{
    for (auto mode : {WorkspaceCrossInstrumentMode::UnionAligned, WorkspaceCrossInstrumentMode::JaggedProjected}) {
        auto workspace = RandomWorkspace(mode, {5, 5, 5});
        auto counted = CountedCrossSection(CrossSectionKind::Rank);
        // The weak pointer watches the panel's buffer without keeping it alive, so its expiry
        // shows when the panel is released.
        const std::weak_ptr<const double[]> panel =
            counted->Nodes.Evaluate(counted->Root, workspace->Get("W000"), workspace).Doubles().Buffer();
        const FactorDataPtr second = workspace->Get("W001");
        const std::vector<double> row = ToVector(counted->Nodes.Evaluate(counted->Root, second, workspace));
        EXPECT_EQ(counted->Counter->Count(), 3);
        EXPECT_FALSE(panel.expired());

        // A new request releases the old panel. The next evaluation rebuilds it for all three
        // instruments (3 + 3 = 6) and gives the same row.
        counted->Nodes.NewRequest();
        EXPECT_TRUE(panel.expired());
        EXPECT_TRUE(SameValues(ToVector(counted->Nodes.Evaluate(counted->Root, second, workspace)), row));
        EXPECT_EQ(counted->Counter->Count(), 6);
    }
}

TEST(CrossSectionEvalTest, SinglePrecisionFlagKeysItsOwnPanel)
{
    auto workspace = RandomWorkspace(WorkspaceCrossInstrumentMode::UnionAligned, {4, 4, 4});
    auto counted = CountedCrossSection(CrossSectionKind::Mean);
    counted->Nodes.Evaluate(counted->Root, workspace->Get("W000"), workspace, true);
    counted->Nodes.Evaluate(counted->Root, workspace->Get("W001"), workspace, true);
    EXPECT_EQ(counted->Counter->Count(), 3);
    // The flag set to true built one panel (3 calls). The flag set to false needs another panel (6
    // calls), which W002 then reuses.
    counted->Nodes.Evaluate(counted->Root, workspace->Get("W000"), workspace, false);
    EXPECT_EQ(counted->Counter->Count(), 6);
    counted->Nodes.Evaluate(counted->Root, workspace->Get("W002"), workspace, false);
    EXPECT_EQ(counted->Counter->Count(), 6);
}

TEST(CrossSectionEvalTest, InstrumentsOutsideTheWorkspaceJoinTheCrossSectionUncached)
{
    auto workspace = Workspace(WorkspaceCrossInstrumentMode::UnionAligned, {Instrument("A", {1, 2}), Instrument("B", {3, 4})});
    // One input has no instrument name and one has a name the workspace lacks. Both join A and B
    // in the section.
    const auto unnamed = std::make_shared<const FactorData>(FactorData::FieldList{{"v", Values({5, 9})}});
    const auto outsider = Instrument("Z", {8, 0});
    for (const FactorDataPtr& current : {unnamed, outsider}) {
        auto counted = CountedCrossSection(CrossSectionKind::Mean);
        // The mean covers A, B and the current series. For the unnamed data that is (1 + 3 + 5) /
        // 3 = 3 and (2 + 4 + 9) / 3 = 5.
        EXPECT_EQ(ToVector(counted->Nodes.Evaluate(counted->Root, current, workspace)),
                  (std::vector<double>{(1 + 3 + current->GetField("v")[0]) / 3, (2 + 4 + current->GetField("v")[1]) / 3}));
        counted->Nodes.Evaluate(counted->Root, current, workspace);
        // Two evaluations cost 3 + 3 = 6 argument calls, because an outsider's section is not
        // cached.
        EXPECT_EQ(counted->Counter->Count(), 6);
        // A workspace member afterwards builds its own panel, without the outsider.
        EXPECT_EQ(ToVector(counted->Nodes.Evaluate(counted->Root, workspace->Get("A"), workspace)),
                  (std::vector<double>{2, 3}));
    }
    // A jagged workspace takes an outsider on the row-aligned route.
    auto jagged = Workspace(WorkspaceCrossInstrumentMode::JaggedProjected,
                            {Instrument("A", {1, 2}, Days({1, 2})), Instrument("B", {3, 4}, Days({1, 2}))});
    auto counted = CountedCrossSection(CrossSectionKind::Mean);
    // Z has no dates, and its rows line up by position with A and B: (1 + 3 + 8) / 3 = 4 and (2 +
    // 4 + 0) / 3 = 2.
    EXPECT_EQ(ToVector(counted->Nodes.Evaluate(counted->Root, outsider, jagged)), (std::vector<double>{4, 2}));
}

TEST(CrossSectionEvalTest, UnionCalendarsMustHaveTheCurrentLength)
{
    auto workspace = Workspace(WorkspaceCrossInstrumentMode::UnionAligned,
                               {Instrument("A", {1, 2, 3, 4, 5, 6}), Instrument("B", {1, 2, 3, 4, 5})});
    auto counted = CountedCrossSection(CrossSectionKind::Rank);
    try {
        counted->Nodes.Evaluate(counted->Root, workspace->Get("A"), workspace);
        FAIL();
    } catch (const Platform::InvalidOperationException& error) {
        EXPECT_EQ(error.Message(),
                  "Instrument 'B' length 5 != current length 6. Align calendars before evaluating cross-sectional operators.");
    }
}

TEST(CrossSectionEvalTest, ParallelFailuresArriveTogetherAndCacheNothing)
{
    std::vector<int64_t> days(30'000);
    for (std::size_t d = 0; d < days.size(); ++d) {
        days[d] = static_cast<int64_t>(d);
    }
    std::vector<FactorDataPtr> instruments;
    std::mt19937_64 random(7);
    // Ten instruments of 30'000 rows give 9 others × 30'000 = 270'000 values, so the argument is
    // gathered in parallel.
    for (const char* name : {"a0", "a1", "bad1", "a3", "bad2", "a5", "a6", "a7", "a8", "a9"}) {
        instruments.push_back(Instrument(name, RandomValues(random, days.size()), Days(days)));
    }
    Tree tree;
    const NodePtr failing =
        tree.Make<CustomOperatorNode>(std::make_shared<FailingOperator>(), std::vector<NodePtr>{tree.Field()});
    const NodePtr root = tree.Make<CrossSectionNode>(failing, CrossSectionKind::Rank);
    for (auto mode : {WorkspaceCrossInstrumentMode::UnionAligned, WorkspaceCrossInstrumentMode::JaggedProjected}) {
        auto workspace = Workspace(mode, instruments);
        // The evaluation runs twice to show the first failure cached nothing. Both attempts report
        // bad1, then bad2, in instrument order.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                tree.Evaluate(root, workspace->Get("a0"), workspace);
                FAIL();
            } catch (const Platform::AggregateException& error) {
                ASSERT_EQ(error.InnerExceptions().size(), 2u);
                EXPECT_EQ(Platform::MessageOf(error.InnerExceptions()[0]), "failed on bad1");
                EXPECT_EQ(Platform::MessageOf(error.InnerExceptions()[1]), "failed on bad2");
            }
        }
    }
    // Sequentially the first failure arrives as it is.
    auto small = Workspace(WorkspaceCrossInstrumentMode::UnionAligned, {Instrument("a", {1}), Instrument("bad", {2})});
    // Two one-row instruments stay under the threshold, so the error comes back as the plain
    // exception.
    EXPECT_THROW(tree.Evaluate(root, small->Get("a"), small), Platform::InvalidOperationException);
}

TEST(CrossSectionEvalTest, NestedCrossSectionsInParallelComputeTheInnerPanelOnce)
{
    for (auto mode : {WorkspaceCrossInstrumentMode::UnionAligned, WorkspaceCrossInstrumentMode::JaggedProjected}) {
        // Eleven others × 30'000 = 330'000 values put both sections on the pool. A count of 12
        // means the inner panel was built once.
        auto workspace = RandomWorkspace(mode, std::vector<int32_t>(12, 30'000));
        auto counted = CountedCrossSection(CrossSectionKind::Mean, std::chrono::milliseconds(2));
        const NodePtr outer = counted->Nodes.Make<CrossSectionNode>(counted->Root, CrossSectionKind::Rank);
        counted->Nodes.EvaluateAll(outer, workspace);
        EXPECT_EQ(counted->Counter->Count(), 12);
    }
    // An outsider caches nothing itself; one workspace member fills the inner panel before the
    // parallel loop, so the others find it: 13 evaluations for the outsider's own cross section
    // of the inner node, 12 for the inner panel.
    auto workspace = RandomWorkspace(WorkspaceCrossInstrumentMode::UnionAligned, std::vector<int32_t>(12, 30'000));
    auto counted = CountedCrossSection(CrossSectionKind::Mean, std::chrono::milliseconds(2));
    const NodePtr outer = counted->Nodes.Make<CrossSectionNode>(counted->Root, CrossSectionKind::Rank);
    std::mt19937_64 random(3);
    counted->Nodes.Evaluate(outer, Instrument("Z", RandomValues(random, 30'000)), workspace);
    EXPECT_EQ(counted->Counter->Count(), 13 + 12);
}

// A copy of a workspace instrument under its name, with other rows, would make the layout read
// past the copy's values (shorter) or hand it a row of the wrong length (longer).
TEST(CrossSectionEvalTest, JaggedCurrentRowsMustMatchTheWorkspaceInstrument)
{
    auto workspace = Workspace(WorkspaceCrossInstrumentMode::JaggedProjected,
                               {Instrument("A", {1, 2, 3}, Days({1, 2, 3})), Instrument("B", {4, 5}, Days({1, 3}))});
    auto counted = CountedCrossSection(CrossSectionKind::Rank);
    // The first copy is shorter than the workspace's A, and the second, named "a", is longer. Both
    // are checked against the three rows held under A, and the message quotes each copy's own
    // name.
    for (const auto& copy : {Instrument("A", {1, 2}, Days({1, 2})), Instrument("a", {1, 2, 3, 4}, Days({1, 2, 3, 4}))}) {
        try {
            counted->Nodes.Evaluate(counted->Root, copy, workspace);
            FAIL();
        } catch (const Platform::InvalidOperationException& error) {
            EXPECT_EQ(error.Message(), "Instrument '" + *copy->Instrument() + "' has " +
                                           std::to_string(copy->Length()) +
                                           " rows but the workspace holds 3 rows under that name. Evaluate "
                                           "cross-sectional operators on the workspace's own instrument data.");
        }
    }
    // The count stays at 0, so the row check runs before the argument is evaluated.
    EXPECT_EQ(counted->Counter->Count(), 0);
    // Also when the panel is already cached.
    counted->Nodes.EvaluateAll(counted->Root, workspace);
    // A one-row copy of A is still rejected after the panel exists.
    EXPECT_THROW(counted->Nodes.Evaluate(counted->Root, Instrument("A", {1}, Days({1})), workspace),
                 Platform::InvalidOperationException);
}

TEST(CrossSectionEvalTest, JaggedWorkspaceWithAnInstrumentWithoutDatesFailsForEveryInstrument)
{
    // B has no dates, so evaluation fails even for A, which has dates. The counter shows the
    // argument never ran.
    auto workspace = Workspace(WorkspaceCrossInstrumentMode::JaggedProjected,
                               {Instrument("A", {1, 2}, Days({1, 2})), Instrument("B", {3, 4})});
    for (auto kind : {CrossSectionKind::Rank, CrossSectionKind::Median}) {
        auto counted = CountedCrossSection(kind);
        try {
            counted->Nodes.Evaluate(counted->Root, workspace->Get("A"), workspace);
            FAIL();
        } catch (const Platform::InvalidOperationException& error) {
            EXPECT_EQ(error.Message(), "Jagged cross-sectional operators require dates to be provided.");
        }
        EXPECT_EQ(counted->Counter->Count(), 0);
    }
}

TEST(CrossSectionEvalTest, JaggedPanelsNeverReadPastAnInstrumentsValues)
{
    auto workspace = Workspace(WorkspaceCrossInstrumentMode::JaggedProjected,
                               {Instrument("A", {1, 2, 3}, Days({1, 2, 3})), Instrument("B", {4, 5}, Days({1, 3}))});
    const auto layout = WorkspaceJaggedCrossSectionLayout::Get(workspace.get());
    // The layout holds three rows for A, but this matrix gives A only two values, so row index 2
    // falls outside A's series.
    const CrossSectionEval::Matrix shortA{Values({1, 2}), Values({4, 5})};
    const std::string message = "Cross-section row 2 of instrument 'A' lies outside its series of length 2. "
                                "Evaluate cross-sectional operators on the workspace's own instrument data.";
    for (const auto& evaluate : std::vector<std::function<void()>>{
             [&] { CrossSectionNode::EvaluateJaggedPanel(*layout, shortA, CrossSectionKind::Rank); },
             [&] { CrossSectionScaleNode::EvaluateJaggedPanel(*layout, shortA, 1.0); }}) {
        try {
            evaluate();
            FAIL();
        } catch (const Platform::InvalidOperationException& error) {
            EXPECT_EQ(error.Message(), message);
        }
    }
    // Computed over ranges of buckets on the pool, the failure arrives inside one aggregate.
    for (const auto& evaluate : std::vector<std::function<void()>>{
             [&] { CrossSectionNode::EvaluateJaggedPanel(*layout, shortA, CrossSectionKind::Rank, true); },
             [&] { CrossSectionScaleNode::EvaluateJaggedPanel(*layout, shortA, 1.0, true); }}) {
        try {
            evaluate();
            FAIL();
        } catch (const Platform::AggregateException& error) {
            // The aggregate holds a single inner exception carrying the same message as the
            // sequential run.
            ASSERT_EQ(error.InnerExceptions().size(), 1u);
            EXPECT_EQ(Platform::MessageOf(error.InnerExceptions()[0]), message);
        }
    }
}

} // namespace
} // namespace Lumo::Factor::Core::Internal
