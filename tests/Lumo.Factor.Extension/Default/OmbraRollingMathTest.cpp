/*
 * Tests the numeric helpers behind the rolling Ombra operators directly. These cover linear
 * quantiles from a sorted buffer and rank pairs with averaged ties. Sliding rank and mode results
 * are checked row by row against a plain per-window scan over random series full of ties.
 * Lane-wise window sums, squares, correlations and parabola fits must match single-window calls
 * bit for bit. Several cases pass spans shorter than the row or window requested and expect NaN or
 * false instead of a read past the data.
 */
#include "Lumo.Factor.Extension/Default/OmbraTestSupport.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraAdvancedMath.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraRollingMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace Lumo::Factor::Extension::Operators {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(OmbraRollingMathTest, QuantileInterpolatesBetweenNeighbours)
{
    // The position is (count - 1) * q into the first count values, interpolated linearly: count 4
    // with q 0.5 gives position 1.5, halfway between 2 and 4, so 3, and count 3 with q 0.75 also
    // lands at 1.5. With count 1 the only value is returned whatever q is.
    const std::vector<double> sorted{1, 2, 4, 8};
    EXPECT_TRUE(std::isnan(OmbraRollingMath::QuantileFromSortedBuffer(sorted, 0, 0.5)));
    EXPECT_EQ(OmbraRollingMath::QuantileFromSortedBuffer(sorted, 1, 0.9), 1);
    EXPECT_EQ(OmbraRollingMath::QuantileFromSortedBuffer(sorted, 4, 0), 1);
    EXPECT_EQ(OmbraRollingMath::QuantileFromSortedBuffer(sorted, 4, 1), 8);
    EXPECT_EQ(OmbraRollingMath::QuantileFromSortedBuffer(sorted, 4, 0.5), 3);
    EXPECT_EQ(OmbraRollingMath::QuantileFromSortedBuffer(sorted, 3, 0.75), 3);
    // Positions outside the counted values (more values claimed than held, q outside [0, 1])
    // have no value: nothing past them is read.
    const std::span<const double> head = std::span<const double>(sorted).first(2);
    EXPECT_TRUE(std::isnan(OmbraRollingMath::QuantileFromSortedBuffer(head, 3, 0.5)));
    EXPECT_TRUE(std::isnan(OmbraRollingMath::QuantileFromSortedBuffer(head.first(0), 1, 0.5)));
    EXPECT_TRUE(std::isnan(OmbraRollingMath::QuantileFromSortedBuffer(head, 2, 1.5)));
    EXPECT_TRUE(std::isnan(OmbraRollingMath::QuantileFromSortedBuffer(head, 2, -0.5)));
    EXPECT_TRUE(std::isnan(OmbraRollingMath::QuantileFromSortedBuffer(head, 2, std::nan(""))));
}

TEST(OmbraRollingMathTest, RankPairAveragesTiesAndFailsOnMissingValues)
{
    const std::vector<double> x{1, 2, 2, 5};
    const std::vector<double> y{3, 2, 1, NaN};
    double rx = 0;
    double ry = 0;
    // For the window of 3 ending at row 2, x {1, 2, 2} ranks its last 2 as (2 + 3) / 2 = 2.5 and y
    // {3, 2, 1} ranks its 1 first.
    ASSERT_TRUE(OmbraRollingMath::TryComputeRankPair(x, y, 2, 3, rx, ry));
    EXPECT_EQ(rx, 2.5);
    EXPECT_EQ(ry, 1);
    // A window of 3 ending at row 1 would start before row 0, so there is no pair; on failure both
    // outputs are set to NaN. The next call fails because row 3's window holds y's NaN.
    EXPECT_FALSE(OmbraRollingMath::TryComputeRankPair(x, y, 1, 3, rx, ry));
    EXPECT_TRUE(std::isnan(rx) && std::isnan(ry));
    EXPECT_FALSE(OmbraRollingMath::TryComputeRankPair(x, y, 3, 2, rx, ry));
    // A row beyond either series has no window: nothing past the series is read.
    const std::vector<double> ones(8, 1.0);
    const std::span<const double> head = std::span<const double>(ones).first(3);
    // head holds 3 rows, so row 4 is beyond it even though the other series has 8.
    EXPECT_FALSE(OmbraRollingMath::TryComputeRankPair(head, ones, 4, 2, rx, ry));
    EXPECT_FALSE(OmbraRollingMath::TryComputeRankPair(ones, head, 3, 1, rx, ry));
    EXPECT_TRUE(std::isnan(rx) && std::isnan(ry));
}

// Series with many ties (0 and -0 among them), infinities and NaN runs.
std::vector<double> TiedSeries(std::mt19937_64& random, int rows)
{
    // Draws 13 values; 6 becomes NaN for the first three rows of every 40 and +Inf otherwise, and
    // -6 becomes -0.0, which ties with 0.
    std::uniform_int_distribution<int> pick(-6, 6);
    std::vector<double> values;
    for (int i = 0; i < rows; ++i) {
        const int v = pick(random);
        values.push_back(v == 6 ? (i % 40 < 3 ? NaN : std::numeric_limits<double>::infinity()) : v == -6 ? -0.0 : v);
    }
    return values;
}

TEST(OmbraRollingMathTest, SlidingRankCountersMatchTheWindowScan)
{
    std::mt19937_64 random(7);
    const std::vector<double> x = TiedSeries(random, 3000);
    const std::vector<double> y = TiedSeries(random, 3000);
    // A window of 4000 exceeds the 3000 rows, so every row of that pass must be NaN, as in the
    // reference.
    for (int32_t window : {65, 100, 999, 2999, 3000, 4000}) {
        // Both ranks in one value: multiples of 0.5 below 4096 are kept exactly.
        const auto pairs = OmbraRollingMath::RankPairs(x, y, static_cast<int32_t>(x.size()), window,
                                                       [](double rx, double ry) { return rx * 8192 + ry; });
        for (int32_t i = 0; i < static_cast<int32_t>(x.size()); ++i) {
            double ex = 0;
            double ey = 0;
            // The return value is not needed: a failed window leaves ex and ey as NaN, which the
            // packed value carries on.
            OmbraRollingMath::TryComputeRankPair(x, y, i, window, ex, ey);
            const double expected = ex * 8192 + ey;
            const double actual = pairs[static_cast<std::size_t>(i)];
            ASSERT_TRUE((std::isnan(expected) && std::isnan(actual)) || expected == actual) << window << " row " << i;
        }
    }
}

// The mode as defined: counts by equality per window, then a scan from the oldest row for a
// strictly larger count.
double ScannedMode(const std::vector<double>& x, int32_t i, int32_t w)
{
    // Rows before the first full window have no mode.
    if (i - w + 1 < 0) {
        return NaN;
    }
    std::map<double, int> counts;
    for (int32_t k = i - w + 1; k <= i; ++k) {
        if (std::isnan(x[static_cast<std::size_t>(k)])) {
            return NaN;
        }
        // The map treats -0.0 and 0.0 as one key, so they share a count, while answer below takes
        // each row's own value and so keeps the sign met first.
        ++counts[x[static_cast<std::size_t>(k)]];
    }
    double answer = NaN;
    int best = 0;
    for (int32_t k = i - w + 1; k <= i; ++k) {
        const int count = counts[x[static_cast<std::size_t>(k)]];
        // The strict > keeps an earlier value when a later one only ties its count, so {2, 1, 1,
        // 2} answers 2.
        if (count > best) {
            best = count;
            answer = x[static_cast<std::size_t>(k)];
        }
    }
    return answer;
}

TEST(OmbraRollingMathTest, SlidingModeMatchesTheWindowScan)
{
    std::mt19937_64 random(11);
    const std::vector<double> x = TiedSeries(random, 1500);
    // A window of 1 must return each row itself, NaN included.
    for (int32_t window : {1, 2, 3, 7, 30, 200}) {
        const std::vector<double> values =
            Testing::Ombra::Evaluate("TSMode($x, " + std::to_string(window) + ")", {{"x", x}});
        for (int32_t i = 0; i < static_cast<int32_t>(x.size()); ++i) {
            const double expected = ScannedMode(x, i, window);
            const double actual = values[static_cast<std::size_t>(i)];
            ASSERT_TRUE((std::isnan(expected) && std::isnan(actual)) ||
                        (expected == actual && std::signbit(expected) == std::signbit(actual)))
                << window << " row " << i;
        }
    }
}

bool SameBits(double a, double b)
{
    // NaN matches any NaN, and zeros must also agree in sign, because -0.0 == 0.0 alone would hide
    // a difference.
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// Windows computed side by side must give the bits of windows computed one at a time.
TEST(OmbraRollingMathTest, LanesKeepEveryWindowsBits)
{
    std::mt19937_64 random(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> a(400);
    std::vector<double> b(400);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = 1e3 + std::sin(0.01 * i) * 1e2 + noise(random);
        // b follows half of a with little noise, giving correlations close to 1.
        b[i] = 0.5 * a[i] + noise(random) * 1e-3;
    }
    for (int32_t count : {1, 2, 3, 7, 64, 300}) {
        for (int32_t start : {0, 1, 50, 92}) {
            const double* first = a.data() + start;
            double sums[8];
            double squares[8];
            double correlations[8];
            // Fills eight slots, one per window of count values starting at first + j;
            // QuadraticLeadingCoeffs fills one per window ending at last + j. The largest index
            // reached, 92 + 300 - 1 + 7 = 398, stays inside the 400 values.
            OmbraRollingMath::WindowMoments(first, count, 8, sums, squares);
            OmbraRollingMath::PairCorrelations(first, b.data() + start, count, 8, correlations);
            double parabolas[8];
            const int32_t last = start + count - 1;
            OmbraAdvancedMath::QuadraticLeadingCoeffs(a, last, count, 8, parabolas);
            for (int32_t j = 0; j < 8; ++j) {
                double sum = 0;
                double square = 0;
                double correlation = 0;
                OmbraRollingMath::WindowMoments(first + j, count, 1, &sum, &square);
                OmbraRollingMath::PairCorrelations(first + j, b.data() + start + j, count, 1, &correlation);
                double plain = 0;
                // A left-to-right sum; the lanes must equal it bit for bit, so each lane adds its
                // values in this order.
                for (int32_t k = 0; k < count; ++k) {
                    plain += first[j + k];
                }
                EXPECT_TRUE(SameBits(sums[j], sum)) << count << " " << start << " " << j;
                EXPECT_TRUE(SameBits(sums[j], plain)) << count << " " << start << " " << j;
                EXPECT_TRUE(SameBits(squares[j], square)) << count << " " << start << " " << j;
                EXPECT_TRUE(SameBits(correlations[j], correlation)) << count << " " << start << " " << j;
                EXPECT_TRUE(SameBits(parabolas[j], OmbraAdvancedMath::QuadraticLeadingCoeff(a, last + j, count)))
                    << count << " " << start << " " << j;
            }
        }
    }
}

TEST(OmbraAdvancedMathTest, ParabolaLeadingCoefficient)
{
    const std::vector<double> y{7, 2, 1, 4, 11, 22};
    // 2t^2 - 7t + 7 over the first five rows.
    EXPECT_NEAR(OmbraAdvancedMath::QuadraticLeadingCoeff(y, 4, 5), 2.0, 1e-12);
    // 2t^2 - 7t + 7 gives 7, 2, 1 at t = 0..2, so the three-row window ending at row 2 fits
    // exactly. Two rows cannot fix a parabola, hence the NaN on the next line.
    EXPECT_NEAR(OmbraAdvancedMath::QuadraticLeadingCoeff(y, 2, 3), 2.0, 1e-12);
    EXPECT_TRUE(std::isnan(OmbraAdvancedMath::QuadraticLeadingCoeff(y, 1, 2)));
    const std::vector<double> withNaN{1, NaN, 3};
    EXPECT_TRUE(std::isnan(OmbraAdvancedMath::QuadraticLeadingCoeff(withNaN, 2, 3)));
    // Windows that reach outside the series are not there to fit.
    const std::vector<double> ones(8, 1.0);
    // middle holds four of the ones. Row 1 with window 3 would start at -1, row 4 is past the end,
    // and a window of 2147483647 far exceeds the span.
    const std::span<const double> middle = std::span<const double>(ones).subspan(2, 4);
    EXPECT_TRUE(std::isnan(OmbraAdvancedMath::QuadraticLeadingCoeff(middle, 1, 3)));
    EXPECT_TRUE(std::isnan(OmbraAdvancedMath::QuadraticLeadingCoeff(middle, 4, 3)));
    EXPECT_TRUE(std::isnan(OmbraAdvancedMath::QuadraticLeadingCoeff(middle, 2, 2147483647)));
}

} // namespace
} // namespace Lumo::Factor::Extension::Operators
