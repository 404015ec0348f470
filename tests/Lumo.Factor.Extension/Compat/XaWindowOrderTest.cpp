// The moving orders against the per-window definitions they replace: every row's window
// collected afresh and handed to the XaCompatMath kernels, over series with ties, NaN
// runs, both infinities and both zeros, for short (sorted buffer) and long (tree) windows.
#include "Lumo.Factor.Extension/Operators/Compat/XaWindowOrder.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace Lumo::Factor::Extension::Operators {
namespace {

std::vector<double> Series(unsigned seed, std::size_t length)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> kind(0, 19);
    std::normal_distribution<double> normal(0.0, 3.0);
    std::vector<double> values(length);
    for (double& v : values) {
        switch (kind(random)) {
        case 0: v = std::numeric_limits<double>::quiet_NaN(); break;
        case 1: v = std::numeric_limits<double>::infinity(); break;
        case 2: v = -std::numeric_limits<double>::infinity(); break;
        case 3: v = -0.0; break;
        case 4: v = 0.0; break;
        default: v = std::round(normal(random) * 2.0) / 2.0; break; // many ties
        }
    }
    // A NaN run longer than the short windows.
    for (std::size_t i = length / 3; i < length / 3 + 12 && i < length; ++i) {
        values[i] = std::numeric_limits<double>::quiet_NaN();
    }
    return values;
}

std::vector<double> Window(const std::vector<double>& values, std::size_t i, int32_t window, bool validOnly)
{
    const std::size_t start = i + 1 > static_cast<std::size_t>(window) ? i + 1 - window : 0;
    std::vector<double> out;
    for (std::size_t r = start; r <= i; ++r) {
        if (!validOnly || !std::isnan(values[r])) {
            out.push_back(values[r]);
        }
    }
    return out;
}

// Signed zeros told apart: the moving orders and the kernels put -0 before +0 alike.
bool Same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

class XaWindowOrderTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(XaWindowOrderTest, AgreesWithEachWindowCollectedAfresh)
{
    const int32_t window = GetParam();
    // The short series also puts windows longer than the rows on the sorted buffer.
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const std::vector<double> values = Series(seed, seed == 4 ? 40 : 1500);
        const auto quartile = XaWindowOrder::RollingQuantile(values, window, 0.25);
        const auto median = XaWindowOrder::RollingQuantile(values, window, 0.5);
        const auto rank = XaWindowOrder::RollingAverageRank(values, window);
        const auto max = XaWindowOrder::RollingExtreme(values, window, true);
        const auto min = XaWindowOrder::RollingExtreme(values, window, false);
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::vector<double> valid = Window(values, i, window, true);
            const auto count = static_cast<int32_t>(valid.size());
            std::vector<double> copy = valid;
            ASSERT_TRUE(Same(quartile[i], XaCompatMath::QuantileLinear(copy, count, 0.25))) << seed << " row " << i;
            copy = valid;
            ASSERT_TRUE(Same(median[i], XaCompatMath::QuantileLinear(copy, count, 0.5))) << seed << " row " << i;

            double below = 0;
            double equal = 0;
            double largest = count ? valid[0] : XaCompatMath::NaN;
            double smallest = largest;
            for (const double v : valid) {
                below += v < values[i] ? 1 : 0;
                equal += v == values[i] ? 1 : 0;
                largest = v > largest ? v : largest;
                smallest = v < smallest ? v : smallest;
            }
            const double expectedRank =
                std::isnan(values[i]) ? XaCompatMath::NaN : (below + (equal + 1) * 0.5) / count;
            ASSERT_TRUE(Same(rank[i], expectedRank)) << seed << " row " << i;
            ASSERT_TRUE(Same(max[i], largest)) << seed << " row " << i;
            ASSERT_TRUE(Same(min[i], smallest)) << seed << " row " << i;
        }
    }
}

TEST_P(XaWindowOrderTest, ArgExtremesPointWhereNumpyPoints)
{
    const int32_t window = GetParam();
    for (unsigned seed = 4; seed <= 7; ++seed) {
        std::vector<double> values = Series(seed, seed == 7 ? 40 : 1500);
        for (double& v : values) {
            v = XaCompatMath::NormalizeRollingValue(v);
        }
        const auto sinceMax = XaWindowOrder::RollingRowsSinceExtreme(values, window, true);
        const auto sinceMin = XaWindowOrder::RollingRowsSinceExtreme(values, window, false);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::vector<double> rows = Window(values, i, window, false);
            bool anyValid = false;
            for (const double v : rows) {
                anyValid = anyValid || !std::isnan(v);
            }
            const double c = static_cast<double>(rows.size());
            const double expectedMax = anyValid ? c - XaCompatMath::ArgMaxLikeNumpy(rows) - 1 : XaCompatMath::NaN;
            const double expectedMin = anyValid ? c - XaCompatMath::ArgMinLikeNumpy(rows) - 1 : XaCompatMath::NaN;
            ASSERT_TRUE(Same(sinceMax[i], expectedMax)) << seed << " row " << i;
            ASSERT_TRUE(Same(sinceMin[i], expectedMin)) << seed << " row " << i;
        }
    }
}

// Mostly valid rows, so that long windows without a NaN occur: ties, both zeros, both
// infinities, subnormals, and huge values of both signs whose differences overflow (a median
// of +infinity, distances of +infinity).
std::vector<double> MostlyValidSeries(unsigned seed, std::size_t length)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> kind(0, 199);
    std::normal_distribution<double> normal(0.0, 3.0);
    std::vector<double> values(length);
    for (double& v : values) {
        switch (kind(random)) {
        case 0: v = std::numeric_limits<double>::infinity(); break;
        case 1: v = -std::numeric_limits<double>::infinity(); break;
        case 2: case 3: v = 1.7e308; break;
        case 4: case 5: v = -1.7e308; break;
        case 6: v = 4.9e-324; break;
        default: {
            const int k = kind(random);
            v = k < 20 ? -0.0 : k < 40 ? 0.0 : std::round(normal(random) * 2.0) / 2.0;
            break;
        }
        }
    }
    for (std::size_t i = length / 20; i < length / 20 + 5 && i < length; ++i) {
        values[i] = std::numeric_limits<double>::quiet_NaN();
    }
    return values;
}

// Every row against the definition: the window's values sorted for their median, then their
// distances from it sorted for theirs; NaN when the window holds a NaN.
void ExpectMadIsTheDefinitionsValue(const std::vector<double>& values, int32_t window, const char* name)
{
    const auto mad = XaWindowOrder::RollingMedianAbsoluteDeviation(values, window);
    ASSERT_EQ(mad.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::vector<double> rows = Window(values, i, window, false);
        const auto count = static_cast<int32_t>(rows.size());
        bool complete = true;
        for (const double v : rows) {
            complete = complete && !std::isnan(v);
        }
        double expected = XaCompatMath::NaN;
        if (complete) {
            const double median = XaCompatMath::QuantileLinear(rows, count, 0.5);
            for (double& v : rows) {
                v = std::fabs(v - median);
            }
            expected = XaCompatMath::QuantileLinear(rows, count, 0.5);
        }
        ASSERT_TRUE(Same(mad[i], expected)) << name << " row " << i << ": " << mad[i] << " vs " << expected;
    }
}

TEST_P(XaWindowOrderTest, MedianAbsoluteDeviationIsTheDefinitionsValue)
{
    const int32_t window = GetParam();
    const double huge = 1.7e308;
    const double inf = std::numeric_limits<double>::infinity();
    // Fixed rows first: a median between -huge and +huge overflows to +infinity, then one of
    // +infinity and a finite value, one of both infinities, and runs of equal values and zeros.
    ExpectMadIsTheDefinitionsValue({-huge, huge, huge, -huge, 1.0, -huge, huge, 2.0}, window, "overflow");
    ExpectMadIsTheDefinitionsValue({inf, 1.0, -inf, inf, 3.0, 3.0, -0.0, 0.0, -0.0}, window, "infinities");
    ExpectMadIsTheDefinitionsValue({2.0, 2.0, 2.0, 2.0, 0.0, -0.0, 0.0, -0.0, 2.0, 2.0, 5.0}, window, "ties");
    for (unsigned seed = 1; seed <= 4; ++seed) {
        ExpectMadIsTheDefinitionsValue(MostlyValidSeries(seed, seed == 4 ? 40 : 1500), window, "random");
    }
}

// Windows beyond the sorted buffer's reach move on the tree; the series is long enough for
// such windows to slide without a NaN.
TEST(XaWindowOrderLongTest, MedianAbsoluteDeviationOnTheTree)
{
    ExpectMadIsTheDefinitionsValue(MostlyValidSeries(5, 6000), 4097, "long");
}

TEST_P(XaWindowOrderTest, NoRowsAndNoValidValues)
{
    const int32_t window = GetParam();
    const std::vector<double> none;
    EXPECT_EQ(XaWindowOrder::RollingQuantile(none, window, 0.5).size(), 0U);
    EXPECT_EQ(XaWindowOrder::RollingAverageRank(none, window).size(), 0U);
    EXPECT_EQ(XaWindowOrder::RollingExtreme(none, window, true).size(), 0U);
    EXPECT_EQ(XaWindowOrder::RollingRowsSinceExtreme(none, window, false).size(), 0U);
    EXPECT_EQ(XaWindowOrder::RollingMedianAbsoluteDeviation(none, window).size(), 0U);
    const std::vector<double> missing(600, std::numeric_limits<double>::quiet_NaN());
    for (const auto& result :
         {XaWindowOrder::RollingQuantile(missing, window, 0.5), XaWindowOrder::RollingAverageRank(missing, window),
          XaWindowOrder::RollingExtreme(missing, window, false),
          XaWindowOrder::RollingRowsSinceExtreme(missing, window, true),
          XaWindowOrder::RollingMedianAbsoluteDeviation(missing, window)}) {
        ASSERT_EQ(result.size(), missing.size());
        for (const double v : result) {
            ASSERT_TRUE(std::isnan(v));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, XaWindowOrderTest, ::testing::Values(1, 2, 3, 7, 50, 512, 513, 1000, 2147483647));

} // namespace
} // namespace Lumo::Factor::Extension::Operators
