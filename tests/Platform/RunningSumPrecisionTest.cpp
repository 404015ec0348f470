#include "Platform/RunningSumPrecision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace Lumo::Platform {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
using Infinities = RunningSumPrecision::Infinities;

TEST(RunningSumPrecisionTest, LossRatioFallsWithTheRootOfTwiceTheWindowToItsFloor)
{
    const struct {
        std::size_t Window;
        double Ratio;
    } cases[] = {{0, 0x1p22},    {1, 0x1p22},    {2, 0x1p22},      {3, 0x1p21},      {8, 0x1p21},     {9, 0x1p20},
                 {32, 0x1p20},   {33, 0x1p19},   {128, 0x1p19},    {129, 0x1p18},    {512, 0x1p18},   {513, 0x1p17},
                 {2048, 0x1p17}, {2049, 0x1p16}, {100'000, 0x1p16}};
    for (const auto& c : cases) {
        EXPECT_EQ(RunningSumPrecision::LossRatio(c.Window), c.Ratio) << "window " << c.Window;
    }
}

TEST(RunningSumPrecisionTest, ResidueKeepsTheLargestLeavingTermUntilAReplay)
{
    RunningSumPrecision::Residue residue;
    EXPECT_EQ(residue.Leave(8.0), 8.0);
    // Smaller terms leaving later, however much smaller what remains, are measured by the first.
    EXPECT_EQ(residue.Leave(0.5), 8.0);
    EXPECT_EQ(residue.Leave(NaN), 8.0);
    EXPECT_EQ(residue.Leave(16.0), 16.0);
    residue.Rebuilt();
    EXPECT_EQ(residue.Leave(0.25), 0.25);
}

// The rows a replay steps through, after what the state it starts from holds: none for an empty
// range (at row 0 too, where a last row taken inclusively would wrap), else each once, in order.
TEST(RunningSumPrecisionTest, ReplayedStepsThroughTheRowsInOrderFromTheGivenState)
{
    const struct {
        std::size_t First;
        std::size_t End;
        std::vector<std::size_t> Visited;
    } cases[] = {{0, 0, {9}}, {4, 4, {9}}, {0, 1, {9, 0}}, {2, 6, {9, 2, 3, 4, 5}}};
    for (const auto& c : cases) {
        const std::vector<std::size_t> visited =
            RunningSumPrecision::Replayed(std::vector<std::size_t>{9}, c.First, c.End,
                                          [](std::vector<std::size_t>& rows, std::size_t row) { rows.push_back(row); });
        EXPECT_EQ(visited, c.Visited) << "rows " << c.First << " .. " << c.End;
    }
}

// A series of 0/1 values with one other value put at each position: the first block of the
// vector test, inside a later block, at a block's edge and in the tail the vector test leaves.
TEST(RunningSumPrecisionTest, IntegersWithinFindsAnyValueThatIsNoIntegerWithinTheBound)
{
    const double bound = 1e6;
    const struct {
        double Value;
        bool Apart;
        bool Summed;
    } cases[] = {
        {0.5, false, false},          {-3.0, true, true},          {1e6, true, true},         {-1e6, true, true},
        {1e6 + 1.0, false, false},    {0x1p52, false, false},      {1e6 - 0.5, false, false}, {1e-300, false, false},
        {-0.0, true, true},           {NaN, true, true},           {Inf, true, false},        {-Inf, true, false},
        {0x1p-1074, false, false},    {999'999.999, false, false},
    };
    for (const std::size_t length : {std::size_t{1}, std::size_t{7}, std::size_t{256}, std::size_t{1027}}) {
        for (const std::size_t at : {std::size_t{0}, length / 2, length - 1, length > 256 ? std::size_t{256} : 0}) {
            for (const auto& c : cases) {
                std::vector<double> values(length);
                for (std::size_t i = 0; i < length; ++i) {
                    values[i] = static_cast<double>(i % 3 == 0);
                }
                values[at] = c.Value;
                EXPECT_EQ(RunningSumPrecision::IntegersWithin(values, bound, Infinities::Apart), c.Apart)
                    << c.Value << " at " << at << " of " << length;
                EXPECT_EQ(RunningSumPrecision::IntegersWithin(values, bound, Infinities::Summed), c.Summed)
                    << c.Value << " at " << at << " of " << length;
            }
        }
    }
    EXPECT_TRUE(RunningSumPrecision::IntegersWithin({}, bound));
}

TEST(RunningSumPrecisionTest, IntegersWithinLooksPastBlocksOfGaps)
{
    // NaN and infinities send their blocks to the value-by-value look: a fraction after them
    // in the same block, or in a block of its own, is still found.
    std::vector<double> values(1024, 2.0);
    for (std::size_t i = 0; i < values.size(); i += 5) {
        values[i] = NaN;
    }
    values[3] = Inf;
    EXPECT_TRUE(RunningSumPrecision::IntegersWithin(values, 2.0));
    EXPECT_FALSE(RunningSumPrecision::IntegersWithin(values, 1.0));
    values[7] = 2.5;
    EXPECT_FALSE(RunningSumPrecision::IntegersWithin(values, 4.0));
    values[7] = 2.0;
    values[900] = 2.5;
    EXPECT_FALSE(RunningSumPrecision::IntegersWithin(values, 4.0));
}

TEST(RunningSumPrecisionTest, IntegerWithinAgreesWithTheSeriesLook)
{
    for (const double v : {0.0, -0.0, 1.0, -7.0, 0.5, 1e6, 1e6 + 1.0, 0x1p52, 4503599627370495.5, NaN, Inf, 1e-300}) {
        const std::vector<double> one{v};
        EXPECT_EQ(RunningSumPrecision::IntegerWithin(v, 1e6),
                  RunningSumPrecision::IntegersWithin(one, 1e6, Infinities::Summed) && !std::isnan(v))
            << v;
    }
}

} // namespace
// Values whose squares hold (ordinary values, 0, NaN, infinities, 2^-511 whose square is the least
// normal double) with one other value put at each position: the first block of the vector look,
// inside a later block, at a block's edge and in the tail the vector look leaves.
TEST(RunningSumPrecisionTest, FirstUnderflowingSquareFindsTheFirstValueWhoseSquareIsBelowTheNormals)
{
    const double holding[] = {1.0, 0.0, NaN, -Inf, 0x1p-511, -3e-150, 1e-100};
    std::vector<double> values(531);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = holding[i % std::size(holding)];
    }
    EXPECT_EQ(RunningSumPrecision::FirstUnderflowingSquare(values), values.size());
    EXPECT_EQ(RunningSumPrecision::FirstUnderflowingSquare({}), 0u);
    for (double tiny : {0x1p-511 * (1.0 - 0x1p-52), -1e-160, 4.9e-324}) {
        for (std::size_t at : {0, 3, 4, 255, 256, 300, 527, 528, 530}) {
            std::vector<double> series = values;
            series[at] = tiny;
            series[at + (at + 1 < series.size() ? 1 : 0)] = tiny;
            EXPECT_EQ(RunningSumPrecision::FirstUnderflowingSquare(series), at) << tiny << " at " << at;
        }
    }
}

TEST(RunningSumPrecisionTest, FirstNaNFindsTheFirstNaNOverTheBlocksAndTheTail)
{
    const double holding[] = {1.0, 0.0, -Inf, Inf, 0x1p-1074, -3e300};
    std::vector<double> values(531);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = holding[i % std::size(holding)];
    }
    EXPECT_EQ(RunningSumPrecision::FirstNaN(values), values.size());
    EXPECT_EQ(RunningSumPrecision::FirstNaN({}), 0u);
    for (std::size_t at : {0, 3, 15, 16, 255, 256, 300, 527, 528, 530}) {
        std::vector<double> series = values;
        series[at] = NaN;
        series[at + (at + 1 < series.size() ? 1 : 0)] = -NaN;
        EXPECT_EQ(RunningSumPrecision::FirstNaN(series), at) << "at " << at;
    }
}

} // namespace Lumo::Platform
