// Hand-made tables for the indicators computed in-house: the cases where the
// rules differ from TA-Lib on purpose (zero tests, NaN handling, flat bars,
// one-row windows) and the parameters that leave no room. Agreement with TA-Lib
// on ordinary data is checked against its Python module in the host tests.
#include "Lumo.Factor.Extension/Operators/Talib/TalibCompatOperators.h"
#include "Platform/SharedArrayExpectations.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Lumo::Factor::Extension::Operators {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr int32_t Int32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t Int32Min = std::numeric_limits<int32_t>::min();

using Ops = TalibCompatOperators;
using Platform::Testing::ExpectValues;
using Values = std::vector<double>;

Values AllNaN(std::size_t count)
{
    return Values(count, NaN);
}

// A small bar series with moves in both directions and no flat bar.
struct Bars {
    Values high{10.0, 10.6, 10.4, 11.2, 11.0, 10.5, 10.9, 11.6, 11.3, 11.9};
    Values low{9.5, 9.9, 9.8, 10.4, 10.1, 9.7, 10.2, 10.8, 10.6, 11.0};
    Values close{9.8, 10.4, 10.0, 11.0, 10.3, 10.1, 10.7, 11.4, 10.9, 11.7};
    Values volume{1000, 1500, 1200, 1800, 900, 1100, 1300, 1700, 1000, 1600};
};

TEST(TalibCompatOperatorsTest, SupportingFunctionsAndTheirZeroTests)
{
    EXPECT_TRUE(Ops::IsZero(0.0));
    EXPECT_TRUE(Ops::IsZero(-9.9e-15));
    EXPECT_FALSE(Ops::IsZero(1e-14));
    EXPECT_FALSE(Ops::IsZero(-1e-14));
    EXPECT_FALSE(Ops::IsZero(NaN));

    const Ops::Output nan = Ops::CreateNaNArray(3);
    ExpectValues(nan, AllNaN(3));
    EXPECT_EQ(Ops::CreateNaNArray(0).size(), 0u);

    // up = high move, down = low move: the larger positive one counts; equal moves and NaN give none.
    const Values high{10, 12, 12, 13, NaN, 14};
    const Values low{9, 10, 7, 6, 6, 8};
    EXPECT_EQ(Ops::OnePeriodDm(high, low, 1), std::make_pair(2.0, 0.0));
    EXPECT_EQ(Ops::OnePeriodDm(high, low, 2), std::make_pair(0.0, 3.0));
    EXPECT_EQ(Ops::OnePeriodDm(high, low, 3), std::make_pair(0.0, 0.0));
    EXPECT_EQ(Ops::OnePeriodDm(high, low, 4), std::make_pair(0.0, 0.0));
    EXPECT_EQ(Ops::OnePeriodDm(high, low, 5), std::make_pair(0.0, 0.0));

    const Values close{9.5, 11, 8, 12, NaN, 7};
    EXPECT_EQ(Ops::TrueRange(high, low, close, 1), 2.5);   // high - previous close
    EXPECT_EQ(Ops::TrueRange(high, low, close, 2), 5.0);   // high - low
    EXPECT_EQ(Ops::TrueRange(high, low, close, 3), 7.0);   // high - low again, wider than both gaps
    EXPECT_TRUE(std::isnan(Ops::TrueRange(high, low, close, 4)));
    EXPECT_TRUE(std::isnan(Ops::TrueRange(high, low, close, 5)));

    // A variance product below 1e-14 is no correlation, not a division by (almost) zero.
    EXPECT_EQ(Ops::CorrelValue(2.0, 4.0, 2.0, 8.0, 4.0, 2), 0.0);
    EXPECT_DOUBLE_EQ(Ops::CorrelValue(3.0, 6.0, 5.0, 20.0, 10.0, 2), 1.0);
    EXPECT_TRUE(std::isnan(Ops::CorrelValue(NaN, 6.0, 5.0, 20.0, 10.0, 2)));
}

TEST(TalibCompatOperatorsTest, AdAddsNothingForFlatBarsAndCarriesANaN)
{
    const Values flat{5, 5, 5};
    ExpectValues(Ops::Ad(flat, flat, Values{5, 6, 4}, Values{100, 200, 300}), {0, 0, 0});

    // Row 0: close mid-range adds 0; row 1: close at the high adds the volume; row 2 is flat.
    const Values high{10, 12, 12, 13, 14};
    const Values low{8, 10, 12, 11, NaN};
    ExpectValues(Ops::Ad(high, low, Values{9, 12, 12, 11, 13}, Values{100, 50, 70, 40, 30}), {0, 50, 50, 10, 10});
    // A NaN close on a bar with a range poisons that row and all after it.
    ExpectValues(Ops::Ad(high, low, Values{9, NaN, 12, 11, 13}, Values{100, 50, 70, 40, 30}),
               {0, NaN, NaN, NaN, NaN});
}

TEST(TalibCompatOperatorsTest, AdOscOfEqualPeriodsIsZeroAfterItsSeedRow)
{
    const Bars bars;
    ExpectValues(Ops::AdOsc(bars.high, bars.low, bars.close, bars.volume, 3, 3),
               {NaN, NaN, 0, 0, 0, 0, 0, 0, 0, 0});
    // Row 0 only seeds the averages, so even a lookback of 0 leaves it NaN.
    ExpectValues(Ops::AdOsc(bars.high, bars.low, bars.close, bars.volume, 1, 1),
               {NaN, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const Ops::Output fastSlow = Ops::AdOsc(bars.high, bars.low, bars.close, bars.volume, 2, 4);
    const Ops::Output slowFast = Ops::AdOsc(bars.high, bars.low, bars.close, bars.volume, 4, 2);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isnan(fastSlow[i])) << i;
    }
    for (std::size_t i = 3; i < bars.close.size(); ++i) {
        EXPECT_FALSE(std::isnan(fastSlow[i])) << i;
        EXPECT_EQ(fastSlow[i], -slowFast[i]) << i;
    }
}

TEST(TalibCompatOperatorsTest, BetaOfItselfIsOneAndOfAConstantZero)
{
    const Values x{1, 2, 5, 4, 6, 7.5, 6};
    ExpectValues(Ops::Beta(x, x, 2), {NaN, NaN, 1, 1, 1, 1, 1});
    ExpectValues(Ops::Beta(Values(7, 3.0), x, 3), {NaN, NaN, NaN, 0, 0, 0, 0});
    // A previous value of zero gives a return of 0 instead of a division by zero; the
    // equal returns of rows 2 and 3 leave no variance, so row 3 is 0.
    ExpectValues(Ops::Beta(Values{0, 1, 2, 4, 6}, Values{0, 3, 6, 12, 18}, 2), {NaN, NaN, 1, 0, 1});
    // One return per window never varies.
    ExpectValues(Ops::Beta(Values{2, 4, 5}, Values{2, 8, 9}, 1), {NaN, 0, 0});
}

TEST(TalibCompatOperatorsTest, CorrelOfALinearImageIsOneAndOfAConstantZero)
{
    const Values x{1, 3, 2, 5, 4, 7, 6};
    Values image;
    for (double v : x) {
        image.push_back(2 * v + 1);
    }
    ExpectValues(Ops::Correl(x, image, 3), {NaN, NaN, 1, 1, 1, 1, 1}, 1e-12);
    ExpectValues(Ops::Correl(x, Values(7, 4.0), 3), {NaN, NaN, 0, 0, 0, 0, 0});
    ExpectValues(Ops::Correl(x, image, 7), {NaN, NaN, NaN, NaN, NaN, NaN, 1}, 1e-12);
}

TEST(TalibCompatOperatorsTest, VarianceOfOneRowIsZeroOnFiniteRows)
{
    ExpectValues(Ops::Var(Values{1.1, NaN, 3.3, Inf, 0.7, -Inf, 1e300}, 1), {0, NaN, 0, NaN, 0, NaN, 0});
    ExpectValues(Ops::Var(Values{1, 3, 2, 6}, 2), {NaN, 1, 0.25, 4});
    ExpectValues(Ops::Var(Values{1, 3, 2, 6}, 4), {NaN, NaN, NaN, 3.5});
    // Running sums keep a NaN once it entered, as TA-Lib's do.
    ExpectValues(Ops::Var(Values{1, NaN, 2, 6}, 2), {NaN, NaN, NaN, NaN});
}

// One value far beyond its neighbours leaves the running sums without their precision (or,
// its square overflowing, without any value); once it has left the window the rows are the
// window's own again, to the rounding of a few sums, whatever the value.
const double Extremes[] = {1e12, 1e100, 1e160, -1e160, std::numeric_limits<double>::max()};

TEST(TalibCompatOperatorsTest, VarianceAndDeviationRecoverOnceAnExtremeValueLeft)
{
    for (const double extreme : Extremes) {
        const Values x{1.1, 1.3, extreme, 1.7, 1.2, 1.9, 1.4};
        const Ops::Output variance = Ops::Var(x, 2);
        const Ops::Output deviation = Ops::StdDev(x, 2, 2.0);
        // Rows 4 to 6 hold (1.7, 1.2), (1.2, 1.9) and (1.9, 1.4): half their spread, squared.
        const double expected[] = {0.0625, 0.1225, 0.0625};
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(variance[4 + k], expected[k], 1e-13) << extreme << " row " << 4 + k;
            EXPECT_NEAR(deviation[4 + k], 2.0 * std::sqrt(expected[k]), 1e-13) << extreme << " row " << 4 + k;
        }
    }
}

TEST(TalibCompatOperatorsTest, CorrelRecoversOnceAnExtremeValueLeftEitherSide)
{
    const Values clean{1, 3, 2, 5, 4, 7, 6, 9};
    Values image;
    for (double v : clean) {
        image.push_back(2 * v + 1);
    }
    for (const double extreme : Extremes) {
        Values x = clean;
        x[2] = extreme;
        // Windows of three rows from row 5 on no longer hold row 2: a line again.
        for (const Ops::Output& correl : {Ops::Correl(x, image, 3), Ops::Correl(image, x, 3)}) {
            for (std::size_t row = 5; row < clean.size(); ++row) {
                EXPECT_NEAR(correl[row], 1.0, 1e-12) << extreme << " row " << row;
            }
        }
    }
}

TEST(TalibCompatOperatorsTest, BetaRecoversOnceAnExtremeValueLeftEitherSide)
{
    const Values clean{1, 1.1, 1.05, 1.2, 1.3, 1.25, 1.4, 1.35};
    for (const double extreme : Extremes) {
        Values x = clean;
        x[2] = extreme;
        // Rows 2 and 3 have returns of the extreme value; with two returns a window, row 5 on
        // regresses the clean returns on themselves.
        for (const Ops::Output& beta : {Ops::Beta(x, clean, 2), Ops::Beta(clean, x, 2)}) {
            for (std::size_t row = 5; row < clean.size(); ++row) {
                EXPECT_NEAR(beta[row], 1.0, 1e-12) << extreme << " row " << row;
            }
        }
    }
}

// A price in the wrong unit among prices near 1.2 gives two extreme returns, near +2000 and
// -1: the first leaves while the second is still in the window, whose spread hides its
// rounding; the window after the second one's departure, with a spread of 0.007, does not, and
// the sums are rebuilt then.
TEST(TalibCompatOperatorsTest, BetaForgetsBothReturnsOfAPriceInTheWrongUnit)
{
    const Values clean{1, 1.1, 1.05, 1.2, 1.3, 1.25, 1.4, 1.35, 1.45, 1.5};
    Values x = clean;
    x[2] = 2200;
    for (const Ops::Output& beta : {Ops::Beta(x, clean, 2), Ops::Beta(clean, x, 2)}) {
        for (std::size_t row = 5; row < clean.size(); ++row) {
            EXPECT_NEAR(beta[row], 1.0, 1e-12) << "row " << row;
        }
    }
}

// The ratio: a square that leaves within the loss ratio (2^22 for a window of 2) times the
// spread that remains (plus the squares) keeps the running sums and their rounding, the bits
// ordinary data has always had; beyond it the sums are the window's own. VAR of two rows near
// 1000 (a spread of 0.18) after a first row of 1500 (2.25e6 against 2^22 * 0.18 + 2e6 = 2.75e6)
// and of 1800 (3.24e6): both far below the ratio times the window's squares.
TEST(TalibCompatOperatorsTest, VarianceKeepsItsRunningSumsWithinTheRatio)
{
    const auto running = [](double first) {
        double s = first;
        double q = first * first;
        s += 1000.1;
        q = 1000.1 * 1000.1 + q;
        s -= first;
        q -= first * first;
        s += 1000.7;
        q = 1000.7 * 1000.7 + q;
        return std::fma(-(s / 2), s / 2, q / 2);
    };
    const double s = 1000.1 + 1000.7;
    const double fresh = std::fma(-(s / 2), s / 2, (1000.7 * 1000.7 + 1000.1 * 1000.1) / 2);
    ASSERT_NE(running(1500), fresh);
    EXPECT_EQ(Ops::Var(Values{1500, 1000.1, 1000.7}, 2)[2], running(1500));
    EXPECT_EQ(Ops::Var(Values{1800, 1000.1, 1000.7}, 2)[2], fresh);
}

// What the repair must never cost: NaN and infinities keep their TA-Lib behaviour (the sums
// keep them for good), and long runs of values whose squares overflow only hold the rows
// whose windows hold them.
TEST(TalibCompatOperatorsTest, NonFiniteInputsPoisonAndOverflowingRunsPass)
{
    ExpectValues(Ops::Var(Values{1, Inf, 2, 6, 3}, 2), {NaN, NaN, NaN, NaN, NaN});
    ExpectValues(Ops::Correl(Values{1, 2, NaN, 4, 5, 7}, Values{3, 5, 7, 9, 11, 15}, 2), {NaN, 1, NaN, NaN, NaN, NaN},
                 1e-12);

    Values run(200, 1e160);
    const Values tail{1.7, 1.2, 1.9, 1.4};
    run.insert(run.begin(), 1.3);
    run.insert(run.end(), tail.begin(), tail.end());
    const Ops::Output variance = Ops::Var(run, 2);
    for (std::size_t row = 1; row <= 201; ++row) {
        EXPECT_FALSE(std::isfinite(variance[row])) << "row " << row;
    }
    EXPECT_NEAR(variance[202], 0.0625, 1e-13);
    EXPECT_NEAR(variance[203], 0.1225, 1e-13);
    EXPECT_NEAR(variance[204], 0.0625, 1e-13);
}

// Squares each 2^30 times the next: every row's removal takes the precision, and every row is
// its window's own, to the bit.
TEST(TalibCompatOperatorsTest, ValuesEachFarBeyondTheNextAreSummedAfreshEveryRow)
{
    const Values x{1.1 * 0x1p45, 1.3 * 0x1p30, 1.7 * 0x1p15, 1.9, 1.3 * 0x1p-15, 1.7 * 0x1p-30};
    const Ops::Output variance = Ops::Var(x, 2);
    for (std::size_t i = 2; i < x.size(); ++i) {
        const double m1 = (x[i - 1] + x[i]) / 2;
        const double m2 = (x[i] * x[i] + x[i - 1] * x[i - 1]) / 2;
        EXPECT_EQ(variance[i], std::fma(-m1, m1, m2)) << "row " << i;
    }
}

TEST(TalibCompatOperatorsTest, StdDevScalesTheRootAndZeroesTinyVariances)
{
    ExpectValues(Ops::StdDev(Values{1, 3}, 2, 2.0), {NaN, 2});
    ExpectValues(Ops::StdDev(Values{1, 3, 2, 6}, 2, -1.0), {NaN, -1, -0.5, -2});
    // A constant window leaves at most a rounding residue, below 1e-14: exactly 0.
    ExpectValues(Ops::StdDev(Values{0.1, 0.1, 0.1, 0.1}, 3, 1.0), {NaN, NaN, 0, 0});
    ExpectValues(Ops::StdDev(Values{1, NaN, 2, 3}, 1, 1.0), {0, NaN, 0, 0});
}

TEST(TalibCompatOperatorsTest, SarStartsOnRowOneAndFollowsTheTrend)
{
    ExpectValues(Ops::Sar(Values{10, 11}, Values{9, 10}, 0.02, 0.2), {NaN, 9});
    // A first bar falling further than it rises starts short, from the first high.
    ExpectValues(Ops::Sar(Values{10, 9.5}, Values{9, 8}, 0.02, 0.2), {NaN, 10});
    ExpectValues(Ops::Sar(Values{10}, Values{9}, 0.02, 0.2), {NaN});

    // Long from 9 with ep 11: row 2 rises (ep 12, af 0.04); row 3 falls through the sar and turns short.
    const Values high{10, 11, 12, 11.5};
    const Values low{9, 10, 11, 9};
    const double sar2 = std::fma(0.02, 11.0 - 9.0, 9.0);
    ExpectValues(Ops::Sar(high, low, 0.02, 0.2), {NaN, 9, sar2, 12});
    // An acceleration above the maximum is lowered to it: the same as asking for the maximum.
    ExpectValues(Ops::Sar(high, low, 0.5, 0.1), {NaN, 9, std::fma(0.1, 2.0, 9.0), 12});
}

TEST(TalibCompatOperatorsTest, MidPointAndMidPriceOverMonotonicWindows)
{
    ExpectValues(Ops::MidPoint(Values{1, 5, 3}, 2), {NaN, 3, 4});
    ExpectValues(Ops::MidPoint(Values{1, 5, 3}, 1), {NaN, NaN, NaN});
    ExpectValues(Ops::MidPoint(Values{1, 5, 3}, 3), {NaN, NaN, 3});
    ExpectValues(Ops::MidPrice(Values{4, 6, 5, 3}, Values{1, 2, 4, 2}, 2), {NaN, 3.5, 4, 3.5});
    // A NaN behind a front does not show; once it reaches a front it does, and no
    // later value drops it: (1, NaN) -> 1, (NaN, 3) -> NaN, (3, 4) and (4, 5) again.
    ExpectValues(Ops::MidPoint(Values{1, NaN, 3, 4, 5}, 2), {NaN, 1, NaN, 3.5, 4.5});
}

TEST(TalibCompatOperatorsTest, MidPointKeepsTheLaterOfEqualExtremes)
{
    // -0 and +0 compare equal: the later row's zero is the one that counts.
    const Ops::Output zeros = Ops::MidPoint(Values{-0.0, 0.0, -0.0}, 2);
    EXPECT_FALSE(std::signbit(zeros[1]));
    EXPECT_TRUE(std::signbit(zeros[2]));
    const Ops::Output afterNaN = Ops::MidPoint(Values{NaN, -0.0, 0.0, -0.0}, 2);
    EXPECT_TRUE(std::isnan(afterNaN[1]));
    EXPECT_FALSE(std::signbit(afterNaN[2]));
    EXPECT_TRUE(std::signbit(afterNaN[3]));
}

// A window without NaN has one answer, whether or not a NaN appears elsewhere in the
// series: a leading NaN row (gone from every window from row period on) must not
// change a bit of the later rows. Small integers and signed zeros make ties common.
TEST(TalibCompatOperatorsTest, MidRangeOfNaNFreeWindowsIgnoresNaNElsewhere)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, 5);
    const double choices[] = {-0.0, 0.0, 1.0, 2.0, 3.0, -1.0};
    Values high;
    Values low;
    for (int i = 0; i < 300; ++i) {
        high.push_back(choices[pick(random)]);
        low.push_back(choices[pick(random)]);
    }
    Values shiftedHigh{NaN};
    Values shiftedLow{NaN};
    shiftedHigh.insert(shiftedHigh.end(), high.begin(), high.end());
    shiftedLow.insert(shiftedLow.end(), low.begin(), low.end());
    for (int32_t period : {2, 3, 7, 64, 299, 300}) {
        SCOPED_TRACE(period);
        const Ops::Output plain = Ops::MidPrice(high, low, period);
        const Ops::Output shifted = Ops::MidPrice(shiftedHigh, shiftedLow, period);
        const Ops::Output plainPoint = Ops::MidPoint(high, period);
        const Ops::Output shiftedPoint = Ops::MidPoint(shiftedHigh, period);
        for (std::size_t i = static_cast<std::size_t>(period) - 1; i < high.size(); ++i) {
            EXPECT_EQ(std::bit_cast<uint64_t>(plain[i]), std::bit_cast<uint64_t>(shifted[i + 1])) << i;
            EXPECT_EQ(std::bit_cast<uint64_t>(plainPoint[i]), std::bit_cast<uint64_t>(shiftedPoint[i + 1])) << i;
        }
    }
}

TEST(TalibCompatOperatorsTest, DirectionalMovementSumsThenSmooths)
{
    const Bars bars;
    const Ops::Output plusOne = Ops::DirectionalMovement(bars.high, bars.low, 1, true);
    const Ops::Output minusOne = Ops::DirectionalMovement(bars.high, bars.low, 1, false);
    EXPECT_TRUE(std::isnan(plusOne[0]));
    EXPECT_TRUE(std::isnan(minusOne[0]));
    for (std::size_t k = 1; k < bars.high.size(); ++k) {
        const auto [plus, minus] = Ops::OnePeriodDm(bars.high, bars.low, k);
        EXPECT_EQ(plusOne[k], plus) << k;
        EXPECT_EQ(minusOne[k], minus) << k;
    }

    // Plus moves 1, 0, 2; minus moves 0, 3, 0.
    const Values high{10, 11, 11, 13};
    const Values low{9, 10, 7, 8};
    ExpectValues(Ops::DirectionalMovement(high, low, 2, true), {NaN, 1, 0.5, 2.25});
    ExpectValues(Ops::DirectionalMovement(high, low, 2, false), {NaN, 0, 3, 1.5});
    ExpectValues(Ops::DirectionalMovement(high, low, 4, true), {NaN, NaN, NaN, 3});
}

TEST(TalibCompatOperatorsTest, DirectionalIndicatorsOfFlatBarsAreZeroAndSoIsDx)
{
    const Values flat(6, 5.0);
    ExpectValues(Ops::DirectionalIndicator(flat, flat, flat, 2, true), {NaN, NaN, 0, 0, 0, 0});
    ExpectValues(Ops::DirectionalIndicator(flat, flat, flat, 2, false), {NaN, NaN, 0, 0, 0, 0});
    ExpectValues(Ops::Dx(flat, flat, flat, 2), {NaN, NaN, 0, 0, 0, 0});
    ExpectValues(Ops::Adx(flat, flat, flat, 2), {NaN, NaN, NaN, 0, 0, 0});

    // Period 2 over three bars: TR 1.5 (row 1) and 3 (row 2); plus DM 1, 0; minus DM 0, 2.
    const Values high{10, 11, 11};
    const Values low{9, 10, 8};
    const Values close{9.5, 10.5, 8.5};
    ExpectValues(Ops::DirectionalIndicator(high, low, close, 2, true), {NaN, NaN, (0.5 / 3.75) * 100.0});
    ExpectValues(Ops::DirectionalIndicator(high, low, close, 2, false), {NaN, NaN, (2.0 / 3.75) * 100.0});
}

TEST(TalibCompatOperatorsTest, DxAndAdxLeaveNonFiniteIndicatorRowsNaN)
{
    const Bars bars;
    const Ops::Output dx = Ops::Dx(bars.high, bars.low, bars.close, 2);
    const Ops::Output adx = Ops::Adx(bars.high, bars.low, bars.close, 2);
    for (std::size_t k = 0; k < bars.close.size(); ++k) {
        EXPECT_EQ(std::isnan(dx[k]), k < 2) << k;
        EXPECT_EQ(std::isnan(adx[k]), k < 3) << k;
    }
    EXPECT_EQ(adx[3], (dx[2] + dx[3]) / 2.0);
    EXPECT_EQ(adx[4], (adx[3] * 1.0 + dx[4]) / 2.0);

    // A NaN close at row 5 spoils the true range from row 6 on: Dx keeps rows 2 to 5,
    // Adx keeps its values seeded before it.
    Bars late = bars;
    late.close[5] = NaN;
    const Ops::Output lateDx = Ops::Dx(late.high, late.low, late.close, 2);
    const Ops::Output lateAdx = Ops::Adx(late.high, late.low, late.close, 2);
    for (std::size_t k = 0; k < bars.close.size(); ++k) {
        EXPECT_EQ(std::isnan(lateDx[k]), k < 2 || k > 5) << k;
        EXPECT_EQ(std::isnan(lateAdx[k]), k < 3 || k > 5) << k;
    }

    // A NaN inside the seeding rows (2 and 3 for period 2) leaves every Adx row NaN.
    Bars early = bars;
    early.close[2] = NaN;
    ExpectValues(Ops::Adx(early.high, early.low, early.close, 2), AllNaN(bars.close.size()));
    EXPECT_FALSE(std::isnan(Ops::Dx(early.high, early.low, early.close, 2)[2]));
}

TEST(TalibCompatOperatorsTest, EmptyInputGivesEmptyResults)
{
    const Values none;
    EXPECT_EQ(Ops::Ad(none, none, none, none).size(), 0u);
    EXPECT_EQ(Ops::AdOsc(none, none, none, none, 3, 10).size(), 0u);
    EXPECT_EQ(Ops::Beta(none, none, 5).size(), 0u);
    EXPECT_EQ(Ops::Correl(none, none, 5).size(), 0u);
    EXPECT_EQ(Ops::Var(none, 1).size(), 0u);
    EXPECT_EQ(Ops::StdDev(none, 5, 1.0).size(), 0u);
    EXPECT_EQ(Ops::Sar(none, none, 0.02, 0.2).size(), 0u);
    EXPECT_EQ(Ops::MidPoint(none, 5).size(), 0u);
    EXPECT_EQ(Ops::MidPrice(none, none, 5).size(), 0u);
    EXPECT_EQ(Ops::Dx(none, none, none, 5).size(), 0u);
    EXPECT_EQ(Ops::Adx(none, none, none, 5).size(), 0u);
    EXPECT_EQ(Ops::DirectionalMovement(none, none, 1, true).size(), 0u);
    EXPECT_EQ(Ops::DirectionalIndicator(none, none, none, 1, false).size(), 0u);
}

// Every period that leaves no room over the ten bars, from the first one too
// large to the int32 extremes, gives all NaN without an error.
TEST(TalibCompatOperatorsTest, PeriodsWithoutRoomGiveAllNaN)
{
    const Bars b;
    const std::size_t n = b.close.size();
    const auto rows = static_cast<int32_t>(n);
    struct Case {
        std::string name;
        int32_t firstTooLarge;
        std::function<Ops::Output(int32_t)> run;
    };
    const std::vector<Case> cases{
        {"AdOsc fast", rows + 1, [&](int32_t p) { return Ops::AdOsc(b.high, b.low, b.close, b.volume, p, 3); }},
        {"AdOsc slow", rows + 1, [&](int32_t p) { return Ops::AdOsc(b.high, b.low, b.close, b.volume, 3, p); }},
        {"Beta", rows, [&](int32_t p) { return Ops::Beta(b.close, b.high, p); }},
        {"Correl", rows + 1, [&](int32_t p) { return Ops::Correl(b.close, b.high, p); }},
        {"Var", rows + 1, [&](int32_t p) { return Ops::Var(b.close, p); }},
        {"StdDev", rows + 1, [&](int32_t p) { return Ops::StdDev(b.close, p, 2.0); }},
        {"MidPoint", rows + 1, [&](int32_t p) { return Ops::MidPoint(b.close, p); }},
        {"MidPrice", rows + 1, [&](int32_t p) { return Ops::MidPrice(b.high, b.low, p); }},
        {"Dx", rows, [&](int32_t p) { return Ops::Dx(b.high, b.low, b.close, p); }},
        {"Adx", rows / 2 + 1, [&](int32_t p) { return Ops::Adx(b.high, b.low, b.close, p); }},
        {"PlusDm", rows + 1, [&](int32_t p) { return Ops::DirectionalMovement(b.high, b.low, p, true); }},
        {"MinusDm", rows + 1, [&](int32_t p) { return Ops::DirectionalMovement(b.high, b.low, p, false); }},
        {"PlusDi", rows, [&](int32_t p) { return Ops::DirectionalIndicator(b.high, b.low, b.close, p, true); }},
        {"MinusDi", rows, [&](int32_t p) { return Ops::DirectionalIndicator(b.high, b.low, b.close, p, false); }},
    };
    for (const Case& c : cases) {
        for (int32_t period : {0, -5, Int32Min, Int32Max, Int32Max / 2 + 1, c.firstTooLarge}) {
            SCOPED_TRACE(c.name + " period " + std::to_string(period));
            ExpectValues(c.run(period), AllNaN(n));
        }
        const Ops::Output fits = c.run(c.firstTooLarge - 1);
        EXPECT_FALSE(std::isnan(fits[n - 1])) << c.name << " has a value with the largest period that fits";
    }
}

TEST(TalibCompatOperatorsTest, ShorterInputsAreNeverReadPastTheirEnd)
{
    const Bars b;
    const std::span<const double> high(b.high.data(), 4);
    const std::span<const double> low(b.low.data(), 6);
    const std::span<const double> volume(b.volume.data(), 3);
    const Ops::Output ad = Ops::Ad(high, low, b.close, volume);
    ASSERT_EQ(ad.size(), b.close.size());
    EXPECT_FALSE(std::isnan(ad[2]));
    EXPECT_TRUE(std::isnan(ad[3]));
    const Ops::Output adx = Ops::Adx(high, low, b.close, 2);
    EXPECT_FALSE(std::isnan(adx[3]));
    EXPECT_TRUE(std::isnan(adx[4]));
    const Ops::Output dx = Ops::Dx(b.high, low, b.close, 2);
    EXPECT_FALSE(std::isnan(dx[5]));
    EXPECT_TRUE(std::isnan(dx[6]));
    ExpectValues(Ops::Correl(b.close, std::span<const double>(b.high.data(), 1), 2), AllNaN(b.close.size()));
    EXPECT_EQ(Ops::MidPrice(high, b.low, 2).size(), 4u);
}

} // namespace
} // namespace Lumo::Factor::Extension::Operators
