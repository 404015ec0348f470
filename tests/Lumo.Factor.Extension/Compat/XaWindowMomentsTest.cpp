// The windowed moments against the per-window kernels they stand in for: every row's window
// collected afresh and handed to XaCompatMath::SkewBias and KurtosisBias, bit for bit, over
// series with NaN runs, ties, both infinities, both zeros, near-constant stretches (the spread
// test) and huge values (overflowing sums), for windows shorter and longer than the series.
#include "Lumo.Factor.Extension/Operators/Compat/XaWindowMoments.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace Lumo::Factor::Extension::Operators {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

std::vector<double> Series(unsigned seed, std::size_t length)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> kind(0, 59);
    std::normal_distribution<double> normal(0.0, 3.0);
    std::vector<double> values(length);
    for (double& v : values) {
        const int k = kind(random);
        // The first series has no NaN and no infinity, so its windows run the NaN-free path.
        if (seed == 1 && k < 3) {
            v = normal(random);
            continue;
        }
        switch (k) {
        case 0: v = NaN; break;
        case 1: v = seed % 2 ? Inf : NaN; break;
        case 2: v = seed % 2 ? -Inf : NaN; break;
        case 3: v = -0.0; break;
        case 4: v = 0.0; break;
        case 5: v = seed == 3 ? 1.5e308 : 1e6; break;
        default: v = k < 30 ? std::round(normal(random) * 2.0) / 2.0 : normal(random); break;
        }
    }
    if (seed != 1) {
        // A NaN run longer than the short windows, and a stretch whose spread is lost in the
        // rounding of its magnitude.
        for (std::size_t i = length / 3; i < length / 3 + 12 && i < length; ++i) {
            values[i] = NaN;
        }
        for (std::size_t i = length / 2; i < length / 2 + 40 && i < length; ++i) {
            values[i] = 1e17 + static_cast<double>(i % 3) * 16.0;
        }
    }
    return values;
}

std::vector<double> Window(const std::vector<double>& values, std::size_t i, int32_t window)
{
    const std::size_t start = i + 1 > static_cast<std::size_t>(window) ? i + 1 - window : 0;
    return {values.begin() + static_cast<std::ptrdiff_t>(start), values.begin() + static_cast<std::ptrdiff_t>(i + 1)};
}

bool Same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

class XaWindowMomentsTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(XaWindowMomentsTest, EveryWindowHasTheKernelsBits)
{
    const int32_t window = GetParam();
    std::vector<std::vector<double>> series = {
        {1.0, 1.0, 1.0, 2.0, 2.0, -0.0, 0.0, -0.0, 0.0, 3.0},
        {1.0, NaN, 2.0, 4.0, 8.0, NaN, NaN, NaN, 16.0, -32.0, NaN, 5.0},
    };
    for (unsigned seed = 1; seed <= 5; ++seed) {
        series.push_back(Series(seed, seed == 5 ? 45 : 1200));
    }
    for (std::size_t s = 0; s < series.size(); ++s) {
        const std::vector<double>& values = series[s];
        const auto skew = XaWindowMoments::RollingSkewBias(values, window);
        const auto kurt = XaWindowMoments::RollingKurtosisBias(values, window);
        ASSERT_EQ(skew.size(), values.size());
        ASSERT_EQ(kurt.size(), values.size());
        std::size_t finite = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::vector<double> rows = Window(values, i, window);
            const double expectedSkew = XaCompatMath::SkewBias(rows);
            const double expectedKurt = XaCompatMath::KurtosisBias(rows);
            ASSERT_TRUE(Same(skew[i], expectedSkew)) << "series " << s << " row " << i << ": " << skew[i] << " vs "
                                                     << expectedSkew;
            ASSERT_TRUE(Same(kurt[i], expectedKurt)) << "series " << s << " row " << i << ": " << kurt[i] << " vs "
                                                     << expectedKurt;
            finite += std::isfinite(expectedKurt) ? 1 : 0;
        }
        if (window >= 4 && s >= 2) {
            EXPECT_GT(finite, 0U) << "series " << s; // the comparison saw real values, not NaN alone
        }
    }
}

TEST_P(XaWindowMomentsTest, NoRowsAndNoValidValues)
{
    const int32_t window = GetParam();
    EXPECT_EQ(XaWindowMoments::RollingSkewBias({}, window).size(), 0U);
    const std::vector<double> missing(100, NaN);
    for (const auto& result :
         {XaWindowMoments::RollingSkewBias(missing, window), XaWindowMoments::RollingKurtosisBias(missing, window)}) {
        ASSERT_EQ(result.size(), missing.size());
        for (const double v : result) {
            ASSERT_TRUE(std::isnan(v));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, XaWindowMomentsTest,
                         ::testing::Values(1, 2, 3, 4, 5, 8, 9, 20, 63, 250, 1000, 2147483647));

} // namespace
} // namespace Lumo::Factor::Extension::Operators
