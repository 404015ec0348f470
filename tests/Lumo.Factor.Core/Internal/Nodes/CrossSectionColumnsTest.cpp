/*
 * Tests how index counts are split into ranges for the worker pool, and checks that panels
 * computed over those ranges match sequential panels bit for bit. ForEachRange is first tested
 * alone, for coverage and for how errors come back. Random panels with ties, NaN, signed zeros,
 * infinities and duplicate dates then go through kinds 0 to 6 and CSScale, on the union, jagged
 * and in-place routes. Threshold cases check that the parallel decision flips at the expected
 * sizes while results stay equal, and a nested case checks that an inner panel is built only once.
 * FirstDifference compares raw bits, so a differing zero sign or NaN payload counts as a mismatch.
 */
#include "Lumo.Factor.Core/Internal/Nodes/CrossSectionColumns.h"

#include "Lumo.Factor.Core/Internal/Nodes/CrossSectionNode.h"
#include "Lumo.Factor.Core/Internal/Nodes/CrossSectionScaleNode.h"
#include "Lumo.Factor.Core/Internal/Nodes/CrossSectionTestSupport.h"
#include "Lumo.Factor.Core/Internal/SeriesUtil.h"
#include "Platform/Parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>

namespace Lumo::Factor::Core::Internal {
namespace {

using namespace Testing::CrossSection;

TEST(CrossSectionColumnsTest, RangesCoverEveryIndexOnce)
{
    // Both modes are run with counts of zero, one, a few and many. A count of zero must produce no
    // range at all, because a (0, 0) range would fail the begin < end check below.
    for (const bool parallel : {false, true}) {
        for (const int64_t count : {int64_t{0}, int64_t{1}, int64_t{5}, int64_t{1000}}) {
            // In parallel mode the callback may run on several threads at once, so appends to the
            // shared vector are serialized.
            std::mutex lock;
            std::vector<std::pair<int64_t, int64_t>> ranges;
            CrossSectionColumns::ForEachRange(count, parallel, [&](int64_t begin, int64_t end) {
                std::lock_guard<std::mutex> guard(lock);
                ranges.emplace_back(begin, end);
            });
            // Ranges can arrive from the pool in any order. Sorting by begin lets the loop check
            // that they tile [0, count) with no gap, overlap or empty range.
            std::sort(ranges.begin(), ranges.end());
            int64_t next = 0;
            for (const auto& [begin, end] : ranges) {
                EXPECT_EQ(begin, next) << "count " << count;
                EXPECT_LT(begin, end) << "count " << count;
                next = end;
            }
            EXPECT_EQ(next, count);
            // Sequential mode must hand the whole count to a single range. Parallel mode may use
            // at most RangesPerProcessor ranges per processor.
            const auto most = parallel ? CrossSectionColumns::RangesPerProcessor * Platform::ProcessorCount() : 1;
            EXPECT_LE(static_cast<int64_t>(ranges.size()), most) << "count " << count;
        }
    }
}

TEST(CrossSectionColumnsTest, ParallelErrorsArriveTogetherSequentialOnesAsTheyAre)
{
    // Every range throws a message tagged with its begin index, so the order of the collected
    // errors can be checked.
    const auto fail = [](int64_t begin, int64_t) {
        throw Platform::InvalidOperationException("range " + std::to_string(begin));
    };
    try {
        // A count of 3 in parallel mode is expected to give three ranges, hence three inner
        // exceptions, listed in range order.
        CrossSectionColumns::ForEachRange(3, true, fail);
        FAIL();
    } catch (const Platform::AggregateException& error) {
        ASSERT_EQ(error.InnerExceptions().size(), 3u);
        EXPECT_EQ(Platform::MessageOf(error.InnerExceptions()[0]), "range 0");
        EXPECT_EQ(Platform::MessageOf(error.InnerExceptions()[2]), "range 2");
    }
    // Sequential mode rethrows the first error unwrapped, not inside an aggregate.
    EXPECT_THROW(CrossSectionColumns::ForEachRange(3, false, fail), Platform::InvalidOperationException);
}

// Values with ties, NaN, both zeros and both infinities. A third of the timestamps are
// finite apart from NaN, so that their statistics are finite numbers, not only NaN or infinities.
double NextValue(std::mt19937_64& random, int64_t t)
{
    // p is uniform on 0..39. Values 0..5 (6 in 40) give NaN. Values 6..9 give a special value on
    // timestamps divisible by 3 and otherwise fall through to the grid. Values up to 24 use a
    // coarse grid, and the rest are normal draws.
    std::uniform_int_distribution<int> pick(0, 39);
    std::normal_distribution<double> normal(0.0, 1.0);
    const int p = pick(random);
    if (p < 6) {
        return NaN;
    }
    if (t % 3 == 0 && p < 10) {
        const double specials[] = {0.0, -0.0, INFINITY, -INFINITY};
        // p - 6 maps 6..9 onto the four specials; for example p = 8 gives INFINITY.
        return specials[p - 6];
    }
    // Grid values are (p - 17) * 0.375 for p in 6..24, ranging from -4.125 to 2.625. For example,
    // p = 17 gives exactly 0.0, and repeated picks of one p give exact ties. Normal draws are
    // scaled by 1e3 / 7 for a wider spread.
    return p < 25 ? (p - 17) * 0.375 : normal(random) * 1e3 / 7.0;
}

// A first difference in bits (NaN payloads and signs included), or "" when the panels are equal.
std::string FirstDifference(const CrossSectionEval::Matrix& expected, const CrossSectionEval::Matrix& actual)
{
    if (expected.size() != actual.size()) {
        return "row counts differ";
    }
    for (std::size_t r = 0; r < expected.size(); ++r) {
        if (expected[r].size() != actual[r].size()) {
            return "row " + std::to_string(r) + " lengths differ";
        }
        for (std::size_t t = 0; t < expected[r].size(); ++t) {
            // memcmp on the raw doubles treats 0.0 and -0.0 as different, and two NaNs as equal
            // only when their bits match. operator== would judge both cases the other way.
            if (std::memcmp(&expected[r][t], &actual[r][t], sizeof(double)) != 0) {
                std::ostringstream text;
                text << "row " << r << " t " << t << ": " << expected[r][t] << " vs " << actual[r][t];
                return text.str();
            }
        }
    }
    return "";
}

using PanelOf = std::function<CrossSectionEval::MatrixPtr(bool parallel)>;

// Every kind and CSScale, sequential and parallel, on one matrix: jagged panels through the
// layout, and union panels when the rows share unionLength.
void ExpectParallelPanelsEqualSequential(const CrossSectionEval::Matrix& matrix, std::optional<int32_t> unionLength,
                                         const CrossSectionEval::Layout& layout, const std::string& label)
{
    // k runs from 0 to 7. Values 0..6 are cast to CrossSectionKind, and 7 means CSScale with
    // factor 2.0, for which the cast kind goes unused.
    for (int k = 0; k <= 7; ++k) {
        const bool scale = k == 7;
        const auto kind = static_cast<CrossSectionKind>(scale ? 0 : k);
        // The lambdas capture by reference and dereference unionLength only when called, which
        // happens only after the has_value check below.
        const PanelOf unionPanel = [&](bool parallel) {
            return scale ? CrossSectionScaleNode::EvaluatePanel(matrix, *unionLength, 2.0, parallel)
                         : CrossSectionNode::EvaluatePanel(matrix, *unionLength, kind, parallel);
        };
        const PanelOf jaggedPanel = [&](bool parallel) {
            return scale ? CrossSectionScaleNode::EvaluateJaggedPanel(layout, matrix, 2.0, parallel)
                         : CrossSectionNode::EvaluateJaggedPanel(layout, matrix, kind, parallel);
        };
        // The panel computed into the block that holds the values themselves, as a factor request
        // does: every cell is overwritten with the result.
        const PanelOf inPlacePanel = [&](bool parallel) {
            // The block is sized from the layout's rows, so matrix row r must have exactly the
            // length of layout row r for the copy below to fit.
            std::vector<std::size_t> lengths;
            for (const FactorDataPtr& data : *layout.Data()) {
                lengths.push_back(static_cast<std::size_t>(data->Length()));
            }
            const PanelBuffer block(lengths);
            CrossSectionEval::Matrix view(matrix.size());
            for (std::size_t r = 0; r < matrix.size(); ++r) {
                // The view shares the block's storage, so the evaluation reads its inputs from the
                // same cells it writes its result into.
                std::copy(matrix[r].begin(), matrix[r].end(), block.Row(r));
                view[r] = block.Share(r);
            }
            return scale ? CrossSectionScaleNode::EvaluateJaggedPanel(layout, view, 2.0, parallel, &block)
                         : CrossSectionNode::EvaluateJaggedPanel(layout, view, kind, parallel, &block);
        };
        if (unionLength.has_value()) {
            EXPECT_EQ(FirstDifference(*unionPanel(false), *unionPanel(true)), "") << label << " union kind " << k;
        }
        EXPECT_EQ(FirstDifference(*jaggedPanel(false), *jaggedPanel(true)), "") << label << " jagged kind " << k;
        for (const bool parallel : {false, true}) {
            // The in-place result is compared with the sequential jagged panel, so overwriting and
            // parallelism are both checked against one reference.
            EXPECT_EQ(FirstDifference(*jaggedPanel(false), *inPlacePanel(parallel)), "")
                << label << " in place kind " << k << " parallel " << parallel;
        }
    }
}

// Ranges of timestamps (and buckets) computed on the pool, each with its own scratch, give the
// sequential panels bit for bit: lengths within one block, across block edges and over many
// blocks; sections below and above the large-sort size; instruments with repeated timestamps.
TEST(CrossSectionColumnsTest, ParallelPanelsEqualSequentialBitForBit)
{
    // A fixed seed keeps every case reproducible. The values drawn depend on the loop order of
    // rows, lengths and timestamps.
    std::mt19937_64 random(23);
    // Rows 1, 9 and 420 crossed with lengths 1, 33 and 301 give nine matrices, from a single cell
    // up to 420 × 301 cells.
    for (const std::size_t rows : {1u, 9u, 420u}) {
        for (const int32_t length : {1, 33, 301}) {
            const std::string label = "rows " + std::to_string(rows) + " length " + std::to_string(length);
            CrossSectionEval::Matrix matrix;
            std::vector<FactorDataPtr> aligned;
            std::vector<FactorDataPtr> jagged;
            std::uniform_int_distribution<int> step(0, 19);
            for (std::size_t r = 0; r < rows; ++r) {
                std::vector<double> values(static_cast<std::size_t>(length));
                for (std::size_t t = 0; t < values.size(); ++t) {
                    values[t] = NextValue(random, static_cast<int64_t>(t));
                }
                std::vector<int64_t> allDays(values.size());
                std::vector<int64_t> ownDays;
                std::vector<double> ownValues;
                for (std::size_t t = 0; t < values.size(); ++t) {
                    allDays[t] = static_cast<int64_t>(t);
                    // step is uniform on 0..19. A value of 0 (1 in 20) drops the date from the
                    // instrument's own rows. A value of 1 keeps the date and adds a second row on
                    // it with a fresh value.
                    const int s = step(random);
                    if (s == 0) {
                        continue; // a missing date
                    }
                    ownDays.push_back(static_cast<int64_t>(t));
                    ownValues.push_back(values[t]);
                    if (s == 1) { // a second row at the same date
                        ownDays.push_back(static_cast<int64_t>(t));
                        ownValues.push_back(NextValue(random, static_cast<int64_t>(t)));
                    }
                }
                // Names start at 10000 and keep five digits for up to 420 rows, so their string
                // order and row order agree.
                std::string name = std::to_string(10000 + r);
                matrix.push_back(Values(values));
                // The aligned instrument keeps every date 0..length-1 with the original values.
                // The jagged one has its own dates, with gaps and duplicates.
                aligned.push_back(Instrument(name, values, Days(allDays)));
                jagged.push_back(Instrument(name, ownValues, Days(ownDays)));
            }
            const auto jaggedWorkspace = Workspace(WorkspaceCrossInstrumentMode::JaggedProjected, jagged);
            const auto jaggedLayout = WorkspaceJaggedCrossSectionLayout::Get(jaggedWorkspace.get());
            CrossSectionEval::Matrix jaggedMatrix;
            // The jagged matrix is read back from the layout's data, so its rows follow the
            // layout's order and lengths, not the loop above.
            for (const FactorDataPtr& data : *jaggedLayout->Data()) {
                jaggedMatrix.push_back(data->GetField("v"));
            }
            // The union matrix with a layout on one calendar, and the jagged matrix with its own.
            const auto alignedWorkspace = Workspace(WorkspaceCrossInstrumentMode::JaggedProjected, aligned);
            ExpectParallelPanelsEqualSequential(
                matrix, length, *WorkspaceJaggedCrossSectionLayout::Get(alignedWorkspace.get()), label);
            // No union length is passed because jagged rows differ in length, so only the jagged
            // and in-place checks run.
            ExpectParallelPanelsEqualSequential(jaggedMatrix, std::nullopt, *jaggedLayout, label + " own dates");
        }
    }
}

// Holds one parameter set: the workspace mode, the instruments' lengths, and the parallel decision
// the case is expected to trigger.
struct ThresholdCase {
    const char* Label;
    WorkspaceCrossInstrumentMode Mode;
    std::vector<int32_t> Lengths; // the first instrument (in name order) is evaluated first
    // This is the expected result of UseParallelSnapshot or UseParallelJagged for the case's data.
    bool Parallel;
};

class CrossSectionPanelThresholdTest : public ::testing::TestWithParam<ThresholdCase> {};

// Around the thresholds every operator's cached panel, computed in parallel or not as the
// argument was gathered, equals the sequential panel of the same values bit for bit.
TEST_P(CrossSectionPanelThresholdTest, EveryKindGivesTheSequentialPanel)
{
    const ThresholdCase& c = GetParam();
    std::mt19937_64 random(5);
    std::vector<FactorDataPtr> instruments;
    for (std::size_t i = 0; i < c.Lengths.size(); ++i) {
        std::vector<int64_t> days(static_cast<std::size_t>(c.Lengths[i]));
        std::vector<double> values(days.size());
        for (std::size_t d = 0; d < days.size(); ++d) {
            // Each instrument's days start at i % 3, so jagged calendars are offset by 0, 1 or 2
            // days.
            days[d] = static_cast<int64_t>(d + i % 3);
            values[d] = NextValue(random, static_cast<int64_t>(d));
        }
        // Names P10, P11, ... keep two digits for the nine instruments at most, so name order
        // equals index order.
        instruments.push_back(Instrument("P" + std::to_string(10 + i), values, Days(days)));
    }
    const auto workspace = Workspace(c.Mode, instruments);
    const bool isUnion = c.Mode == WorkspaceCrossInstrumentMode::UnionAligned;
    CrossSectionEval::Matrix matrix;
    for (const FactorDataPtr& data : instruments) {
        matrix.push_back(data->GetField("v"));
    }
    const auto layout = isUnion ? nullptr : WorkspaceJaggedCrossSectionLayout::Get(workspace.get());
    // The case's Parallel flag is checked against the decision the evaluation will make. This
    // shows each case sits on the intended side of the threshold before any panel is compared.
    EXPECT_EQ(isUnion ? CrossSectionEval::UseParallelSnapshot(matrix.size(), c.Lengths[0])
                      : CrossSectionEval::UseParallelJagged(*layout->Data(), 0),
              c.Parallel);

    for (int k = 0; k <= 7; ++k) {
        const bool scale = k == 7;
        const auto kind = static_cast<CrossSectionKind>(scale ? 0 : k);
        Tree tree;
        const NodePtr root = scale ? tree.Make<CrossSectionScaleNode>(tree.Field(), 2.0)
                                   : tree.Make<CrossSectionNode>(tree.Field(), kind);
        // The reference panel is built with the default flag, from the raw field values in
        // instrument order.
        CrossSectionEval::MatrixPtr expected;
        if (isUnion) {
            expected = scale ? CrossSectionScaleNode::EvaluatePanel(matrix, c.Lengths[0], 2.0)
                             : CrossSectionNode::EvaluatePanel(matrix, c.Lengths[0], kind);
        } else {
            expected = scale ? CrossSectionScaleNode::EvaluateJaggedPanel(*layout, matrix, 2.0)
                             : CrossSectionNode::EvaluateJaggedPanel(*layout, matrix, kind);
        }
        CrossSectionEval::Matrix actual;
        // Instruments are evaluated in order. The first call builds the cached panel, and the
        // later calls take their rows from it.
        for (const FactorDataPtr& data : instruments) {
            actual.push_back(SeriesUtil::ToDoubleArray(tree.Evaluate(root, data, workspace)));
        }
        EXPECT_EQ(FirstDifference(*expected, actual), "") << c.Label << " kind " << k;
    }
}

std::vector<int32_t> Repeat(int32_t length, int32_t count, int32_t first)
{
    // Returns count + 1 lengths: first, then count copies of length. For example, Repeat(31'250,
    // 8, 10) gives 10 followed by eight 31'250s.
    std::vector<int32_t> lengths(static_cast<std::size_t>(count), length);
    lengths.insert(lengths.begin(), first);
    return lengths;
}

// In union mode each other row counts the current length: 8 × 31'249 = 249'992 stays sequential
// and 8 × 31'250 = 250'000 goes parallel. Seven others of 35'715 (250'005 values) stay sequential
// for lack of rows. In jagged mode the others' own lengths are summed: 7 × 31'250 + 31'249 =
// 249'999 stays sequential, and the first row of 10 is not counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrossSectionPanelThresholdTest,
    ::testing::Values(
        ThresholdCase{"union 7 others", WorkspaceCrossInstrumentMode::UnionAligned, Repeat(35'715, 7, 35'715), false},
        ThresholdCase{"union 8 others 249992", WorkspaceCrossInstrumentMode::UnionAligned, Repeat(31'249, 8, 31'249),
                      false},
        ThresholdCase{"union 8 others 250000", WorkspaceCrossInstrumentMode::UnionAligned, Repeat(31'250, 8, 31'250),
                      true},
        ThresholdCase{"jagged 8 others 249999", WorkspaceCrossInstrumentMode::JaggedProjected,
                      [] { auto l = Repeat(31'250, 8, 10); l[8] = 31'249; return l; }(), false},
        ThresholdCase{"jagged 8 others 250000", WorkspaceCrossInstrumentMode::JaggedProjected, Repeat(31'250, 8, 10),
                      true}));

// A cross section of a cross section, both large enough for the pool: the inner panel is
// computed once (its statistics on the pool, inside the outer gathering) and the outer result
// equals the sequential composition of the two panels bit for bit.
TEST(CrossSectionColumnsTest, NestedParallelPanelsEqualTheSequentialComposition)
{
    std::mt19937_64 random(9);
    std::vector<FactorDataPtr> instruments;
    for (int i = 0; i < 12; ++i) {
        std::vector<int64_t> days;
        std::vector<double> values;
        for (int64_t d = 0; d < 29'997; ++d) { // 11 x 2,727 days: equal lengths for the union route
            // Dropping the days where (d + i) % 11 == 0 removes exactly 2'727 per instrument,
            // leaving 27'270 rows. The gaps are shifted by i, so the calendars differ. Eleven
            // others × 27'270 = 299'970 values puts both sections on the pool.
            if ((d + i) % 11 != 0) {
                days.push_back(d);
                values.push_back(NextValue(random, d));
            }
        }
        instruments.push_back(Instrument("N" + std::to_string(10 + i), values, Days(days)));
    }
    for (auto mode : {WorkspaceCrossInstrumentMode::UnionAligned, WorkspaceCrossInstrumentMode::JaggedProjected}) {
        const bool isUnion = mode == WorkspaceCrossInstrumentMode::UnionAligned;
        const auto workspace = Workspace(mode, instruments);
        const int32_t length = instruments[0]->Length();
        Tree tree;
        // A fresh counter is made for each mode. The count of 12 below means the inner argument
        // ran once per instrument in total.
        const auto counter = std::make_shared<CountingOperator>();
        const NodePtr counted = tree.Make<CustomOperatorNode>(counter, std::vector<NodePtr>{tree.Field()});
        const NodePtr inner = tree.Make<CrossSectionNode>(counted, CrossSectionKind::Zscore);
        const NodePtr outer = tree.Make<CrossSectionNode>(inner, CrossSectionKind::Rank);
        CrossSectionEval::Matrix actual;
        CrossSectionEval::Matrix values;
        for (const FactorDataPtr& data : instruments) {
            actual.push_back(SeriesUtil::ToDoubleArray(tree.Evaluate(outer, data, workspace)));
            values.push_back(data->GetField("v"));
        }
        EXPECT_EQ(counter->Count(), 12);
        CrossSectionEval::MatrixPtr expected;
        // The reference composes two sequential panels directly: the Zscore of the raw values,
        // then the Rank of that panel.
        if (isUnion) {
            const auto innerPanel = CrossSectionNode::EvaluatePanel(values, length, CrossSectionKind::Zscore);
            expected = CrossSectionNode::EvaluatePanel(*innerPanel, length, CrossSectionKind::Rank);
        } else {
            const auto layout = WorkspaceJaggedCrossSectionLayout::Get(workspace.get());
            const auto innerPanel = CrossSectionNode::EvaluateJaggedPanel(*layout, values, CrossSectionKind::Zscore);
            expected = CrossSectionNode::EvaluateJaggedPanel(*layout, *innerPanel, CrossSectionKind::Rank);
        }
        EXPECT_EQ(FirstDifference(*expected, actual), "") << (isUnion ? "union" : "jagged");
    }
}

} // namespace
} // namespace Lumo::Factor::Core::Internal
