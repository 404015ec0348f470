// The operators that sum every window afresh compute several windows side by side, start
// from running sums where windows begin at row 0, and hoist what all windows share. Each
// result must keep the bits of its window computed alone, as the operator defines it: checked
// here against that one-window arithmetic on series with NaN runs, ties, infinities, signed
// zeros and extreme magnitudes, for windows from 1 to longer than the series.
#include "Lumo.Factor.Extension/Compat/XaCompatTestSupport.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaDecayLinearOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaTsCorrOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaWindowLaneMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace Lumo::Factor::Extension {
namespace {

using Operators::XaCompatMath;
using Operators::XaWindowLaneMath;
using Testing::Evaluate;
using Testing::Inf;
using Testing::NaN;

// A NaN with other bits than the quiet NaN that arithmetic makes (0xFFF8000000000000).
const double PayloadNaN = std::bit_cast<double>(0x7FF8DEAD00000001ULL);

// Bit-for-bit equality (any two NaN equal) with the first differing row named.
::testing::AssertionResult SameBits(const std::vector<double>& actual, const std::vector<double>& expected)
{
    // Lengths must match before any row is compared.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << "length " << actual.size() << " != " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // Any NaN matches any NaN, so payloads go unchecked here. Otherwise all 64 bits must
        // match, which tells -0.0 from 0.0 where == would not. Tests that need NaN bits compare
        // bit_cast values directly.
        const bool same = std::isnan(actual[i]) ? std::isnan(expected[i])
                                                : std::bit_cast<uint64_t>(actual[i]) ==
                                                      std::bit_cast<uint64_t>(expected[i]);
        if (!same) {
            return ::testing::AssertionFailure() << "row " << i << ": " << actual[i] << " != " << expected[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// Series of the kinds the fast paths must not tell apart from one window at a time.
std::vector<std::vector<double>> Adversarial(std::size_t length)
{
    // Seeded from the length, so each length gets its own series and every run draws the same
    // ones.
    std::mt19937_64 random(length * 7919 + 3);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // Used only by series 1; PayloadNaN checks that a NaN from the data is not confused with the
    // one arithmetic makes.
    const double specials[] = {NaN, Inf, -Inf, 0.0, -0.0, 1e308, -1e308, 5e-324, 1e-300, PayloadNaN};
    std::vector<std::vector<double>> series(5, std::vector<double>(length));
    for (std::size_t i = 0; i < length; ++i) {
        // u is drawn once per row and decides both which rows of series 1 are special and the sign
        // in series 4; the other values draw their own numbers.
        const double u = uniform(random);
        // Tenths in [-3, 3] give only 61 distinct values, so windows are full of ties.
        series[0][i] = std::round(uniform(random) * 60.0 - 30.0) / 10.0;                   // ties
        // About 8% of rows take a special, picked by i % 10 rather than at random, so row 12 can
        // only be -Inf.
        series[1][i] = u < 0.08 ? specials[i % 10] : uniform(random) * 200.0 - 100.0;     // specials
        // (i / 7) % 3 == 1 makes rows 7–13, 28–34 and so on NaN: runs of seven that fill whole
        // short windows. Other rows lie near 1.
        series[2][i] = (i / 7) % 3 == 1 ? NaN : 1.0 + (uniform(random) - 0.5) * 0.2;      // NaN runs
        // Even rows are -0.0. Among odd rows, multiples of 5 are 0.0, other multiples of 3 are -1,
        // and the rest are 1, so rows 0–5 read -0.0, 1, -0.0, -1, -0.0, 0.0.
        series[3][i] = i % 2 == 0 ? -0.0 : (i % 5 == 0 ? 0.0 : (i % 3 == 0 ? -1.0 : 1.0)); // signed zeros
        // Two of these multiply to Inf and their squares overflow, while opposite signs cancel to
        // exactly 0.
        series[4][i] = u < 0.5 ? 1e300 : -1e300;                                            // overflow
    }
    return series;
}

// Zero rows, one row, lengths on either side of 8, and 157 rows.
const std::vector<std::size_t> Lengths = {0, 1, 2, 3, 7, 8, 9, 17, 40, 157};
// From one row up to 156, 157 and 158 around the longest series, and 1000, longer than any of
// them.
const std::vector<int32_t> Windows = {1, 2, 3, 5, 8, 9, 16, 40, 156, 157, 158, 1000};

std::size_t WindowStart(std::size_t i, int32_t window)
{
    // First row of the window of `window` rows ending at row i, clipped at 0: i = 2 with window 5
    // gives 0, and i = 9 gives 5. The comparison comes first so the unsigned subtraction never
    // wraps.
    return i + 1 > static_cast<std::size_t>(window) ? i + 1 - static_cast<std::size_t>(window) : 0;
}

// Row i of the result is window(start, count) over the rows start .. start + count - 1.
std::vector<double> PerWindow(std::size_t length, int32_t window,
                              const std::function<double(std::size_t, std::size_t)>& one)
{
    std::vector<double> out(length);
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t start = WindowStart(i, window);
        // The count is i - start + 1 and never 0, so `one` always sees at least the current row.
        out[i] = one(start, i - start + 1);
    }
    return out;
}

std::string Formula(const std::string& name, int32_t window)
{
    // Formula("TSCount", 3) gives "TSCount($x, 3)".
    return name + "($x, " + std::to_string(window) + ")";
}

TEST(XaWindowLaneMathTest, CountIsThePlainSumOfEachWindowsValidValues)
{
    for (const std::size_t length : Lengths) {
        for (const std::vector<double>& x : Adversarial(length)) {
            for (const int32_t window : Windows) {
                // The reference adds valid rows oldest first and gives NaN only when the whole
                // window is NaN. Infinities are added, so Inf and -Inf in one window still give
                // NaN.
                const std::vector<double> expected = PerWindow(length, window, [&](std::size_t s, std::size_t c) {
                    double sum = 0.0;
                    bool any = false;
                    for (std::size_t r = s; r < s + c; ++r) {
                        if (!std::isnan(x[r])) {
                            sum += x[r];
                            any = true;
                        }
                    }
                    return any ? sum : NaN;
                });
                // ASSERT ends the test at the first failing case, and the message names its length
                // and window.
                ASSERT_TRUE(SameBits(Evaluate(Formula("TSCount", window), {{"x", x}}), expected))
                    << "length " << length << ", window " << window;
            }
        }
    }
}

TEST(XaWindowLaneMathTest, ProdIsEachWindowsProductInRowOrder)
{
    for (const std::size_t length : Lengths) {
        for (const std::vector<double>& x : Adversarial(length)) {
            for (const int32_t window : Windows) {
                // Multiplies oldest first, so the result must overflow or underflow at the step
                // where this order does, and a NaN anywhere gives NaN.
                const std::vector<double> expected = PerWindow(length, window, [&](std::size_t s, std::size_t c) {
                    double product = 1.0;
                    for (std::size_t r = s; r < s + c; ++r) {
                        if (std::isnan(x[r])) {
                            // Returns the quiet NaN rather than the data's own NaN, which SameBits
                            // accepts because it ignores NaN bits.
                            return NaN;
                        }
                        product *= x[r];
                    }
                    return product;
                });
                ASSERT_TRUE(SameBits(Evaluate(Formula("TSProd", window), {{"x", x}}), expected))
                    << "length " << length << ", window " << window;
            }
        }
    }
}

TEST(XaWindowLaneMathTest, DecayLinearIsEachWindowsWeightedSumInRowOrder)
{
    for (const std::size_t length : Lengths) {
        for (const std::vector<double>& x : Adversarial(length)) {
            for (const int32_t window : Windows) {
                // The total depends only on the window and is taken once. Window 3 gives 6, so row
                // 0 of that series is x0 · (1 / 6).
                const double total = Operators::XaDecayLinearOperator::WeightSum(window);
                // Row k of a window weighs (k + 1) / total, divided before it multiplies x. The
                // full window's total is used even for short windows, and the products are added
                // oldest first.
                const std::vector<double> expected = PerWindow(length, window, [&](std::size_t s, std::size_t c) {
                    double sum = 0.0;
                    for (std::size_t k = 0; k < c; ++k) {
                        sum += x[s + k] * (static_cast<double>(k + 1) / total);
                    }
                    return sum;
                });
                ASSERT_TRUE(SameBits(Evaluate(Formula("TSDecayLinear", window), {{"x", x}}), expected))
                    << "length " << length << ", window " << window;
            }
        }
    }
}

// A window's sum keeps the first NaN it meets, bits included: from +inf + -inf the quiet NaN
// that arithmetic makes, from a NaN of the data that NaN's bits, whatever NaN follows.
TEST(XaWindowLaneMathTest, DecayLinearKeepsTheFirstNaNOfEachWindow)
{
    const std::vector<double> x = {1, Inf, -Inf, PayloadNaN, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                   PayloadNaN, Inf, -Inf, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Window 4 over rows 0 to 29.
    const std::vector<double> result = Evaluate("TSDecayLinear($x, 4)", {{"x", x}});
    const uint64_t madeNaN = 0xFFF8000000000000ULL;
    const uint64_t dataNaN = std::bit_cast<uint64_t>(PayloadNaN);
    // Row 2 sees 1, Inf, -Inf, where Inf + -Inf makes the quiet NaN; that NaN is kept in rows 3
    // and 4 even though PayloadNaN follows. Row 5 starts at -Inf and meets PayloadNaN first, so it
    // keeps that NaN's bits. Rows 17–20 each meet PayloadNaN before the Inf, -Inf pair, and row 21
    // holds only the pair.
    const struct {
        std::size_t Row;
        uint64_t Bits;
    } nans[] = {{2, madeNaN},  {3, madeNaN},  {4, madeNaN},  {5, dataNaN},  {6, dataNaN},
                {17, dataNaN}, {18, dataNaN}, {19, dataNaN}, {20, dataNaN}, {21, madeNaN}};
    for (const auto& c : nans) {
        EXPECT_EQ(std::bit_cast<uint64_t>(result[c.Row]), c.Bits) << c.Row;
    }
    // Row 22 covers -Inf, 1, 2, 3 with no +Inf, so the sum stays -Inf.
    EXPECT_EQ(result[22], -Inf);
    // Row 7 covers 2 to 5, past every special, so it is finite.
    EXPECT_FALSE(std::isnan(result[7]));
    // With two NaN arguments, the first one's bits survive.
    EXPECT_EQ(std::bit_cast<uint64_t>(XaWindowLaneMath::KeepNaN(PayloadNaN, NaN)), dataNaN);
}

TEST(XaWindowLaneMathTest, SequenceCorrelationIsEachWindowAgainstThePositions)
{
    for (const std::size_t length : Lengths) {
        for (const std::vector<double>& x : Adversarial(length)) {
            for (const int32_t k : {2, 3, 8, 9, 17, 40, 157}) {
                // Series shorter than the sequence are skipped.
                if (static_cast<std::size_t>(k) > length) {
                    continue;
                }
                // The expected sequence is 1 .. k on the first k rows and NaN after them, as
                // TSSequence(3) gives 1, 2, 3, NaN, NaN.
                std::vector<double> sequence(length, NaN);
                for (int32_t j = 0; j < k; ++j) {
                    sequence[static_cast<std::size_t>(j)] = j + 1.0;
                }
                const std::vector<double> expected = PerWindow(length, k, [&](std::size_t s, std::size_t c) {
                    // A window of one row has no correlation. Otherwise the operator's own
                    // one-window routine pairs the window of x with the positions 1 .. c, whatever
                    // row the window starts at.
                    return c < 2 ? NaN
                                 : Operators::XaTsCorrOperator::CorrelationLikeXaSequencePath(
                                       std::span(x).subspan(s, c), std::span(sequence).first(c));
                });
                // The formula passes 5, yet the expected windows have k rows: the sequence's
                // length decides the window.
                ASSERT_TRUE(SameBits(Evaluate("TSCorr($x, TSSequence(" + std::to_string(k) + "), 5)", {{"x", x}}),
                                     expected))
                    << "length " << length << ", sequence " << k;
            }
        }
    }
}

// Window series that vary by row: NaN, infinities, zero, negative, fractional and huge
// values, small windows changing on every row (windows of unequal length side by side), a
// constant window with a NaN row, and a window longer than the series.
std::vector<std::vector<double>> WindowSeries(std::size_t length)
{
    std::mt19937_64 random(length + 11);
    // NaN and the infinities should give NaN rows. Zero, negative and fractional values also
    // appear, and 1e12 and 3e9 lie beyond int32_t.
    const double values[] = {NaN, Inf, -Inf, 0.0, -0.0, -3.0, 0.5, 1.0, 1.9, 2.0, 2.5, 5.0, 40.0, 1e12, 3e9};
    std::vector<std::vector<double>> series(4, std::vector<double>(length));
    for (std::size_t i = 0; i < length; ++i) {
        series[0][i] = values[random() % 15];
        // Windows of 1 to 5 rows that change on every row, so neighboring rows have windows of
        // unequal length.
        series[1][i] = static_cast<double>(1 + random() % 5);
        // A constant 9 with NaN on every 13th row from row 4. With fewer than 5 rows it has no NaN
        // and counts as static.
        series[2][i] = i % 13 == 4 ? NaN : 9.0;
        // Longer than any series; only row 1 keeps this series from being static.
        series[3][i] = i == 1 ? 4999.0 : 5000.0;
    }
    return series;
}

TEST(XaWindowLaneMathTest, VaryingBandsAreEachRowsMeanAndSampleStd)
{
    for (const std::size_t length : Lengths) {
        for (const std::vector<double>& raw : Adversarial(length)) {
            std::vector<double> v(raw);
            for (double& value : v) {
                // The expected arithmetic reads values after NormalizeRollingValue, while the
                // operator is given the raw column.
                value = XaCompatMath::NormalizeRollingValue(value);
            }
            for (const std::vector<double>& w : WindowSeries(length)) {
                // A window series equal on every row takes the running kernels instead.
                const bool staticWindow = std::all_of(w.begin(), w.end(), [&](double value) {
                    // All rows finite and within 1e-12 of row 0. For an empty series all_of is
                    // true, so every window series is skipped.
                    return std::isfinite(value) && std::fabs(value - w[0]) <= 1e-12;
                });
                if (staticWindow) {
                    continue;
                }
                std::vector<double> middle(length);
                std::vector<double> upper(length);
                std::vector<double> lower(length);
                for (std::size_t i = 0; i < length; ++i) {
                    // A NaN or infinite window makes the row NaN in all three bands.
                    if (!std::isfinite(w[i])) {
                        middle[i] = upper[i] = lower[i] = NaN;
                        continue;
                    }
                    // Truncated, then clamped to 1 .. 2147483647: 1.9, 0.5, 0 and -3 all mean one
                    // row, 2.5 means two, and 1e12 means the maximum.
                    const double rows = std::max(std::min(std::trunc(w[i]), 2147483647.0), 1.0);
                    // The start is 0 while the window exceeds the rows so far; i = 3 with 2 rows
                    // gives start 2.
                    const std::size_t start =
                        static_cast<double>(i) < rows ? 0 : i - static_cast<std::size_t>(rows) + 1;
                    const std::span<const double> span = std::span(v).subspan(start, i - start + 1);
                    middle[i] = XaCompatMath::MeanOmitNaN(span);
                    // Upper and lower add and subtract the same SampleStd, and middle is
                    // MeanOmitNaN of the same span.
                    upper[i] = middle[i] + XaCompatMath::SampleStd(span);
                    lower[i] = middle[i] - XaCompatMath::SampleStd(span);
                }
                const Testing::Columns columns{{"x", raw}, {"w", w}};
                ASSERT_TRUE(SameBits(Evaluate("TSBbMiddle($x, $w)", columns), middle)) << "length " << length;
                ASSERT_TRUE(SameBits(Evaluate("TSBbUpper($x, $w)", columns), upper)) << "length " << length;
                ASSERT_TRUE(SameBits(Evaluate("TSBbLower($x, $w)", columns), lower)) << "length " << length;
            }
        }
    }
}

// The kernels on their own: every lane count, windows of unequal length gathered side by
// side, each lane equal to its window summed alone.
TEST(XaWindowLaneMathTest, LanesEqualTheirWindowsSummedAlone)
{
    // Series 1 with the specials and series 0 with the ties, 64 rows each.
    const std::vector<double> v = Adversarial(64)[1];
    const std::vector<double> ties = Adversarial(64)[0];
    std::vector<double> weights(40);
    for (std::size_t k = 0; k < weights.size(); ++k) {
        // Weights (k + 1) / 820, where 820 = 1 + 2 + ... + 40; only the first 30 are used.
        weights[k] = (k + 1) / 820.0;
    }
    for (int32_t lanes = 1; lanes <= 8; ++lanes) {
        const double* firsts[8];
        int32_t counts[8];
        double means[8];
        // Gathered lanes start 3j rows apart with counts 20, 19, 18, 14, 13, 12, 8, 7, so the
        // lanes differ in length, and each lane has its own mean from -1 upward in steps of 0.25.
        for (int32_t j = 0; j < lanes; ++j) {
            firsts[j] = v.data() + 3 * j;
            counts[j] = 20 - 2 * j + (j % 3);
            means[j] = 0.25 * j - 1.0;
        }
        double sums[8];
        double gathered[8];
        double squares[8];
        double gatheredSquares[8];
        double products[8];
        double weighted[8];
        double weightedTies[8];
        // In the contiguous form, lane j covers the 30 rows from v[5 + j], so the windows are one
        // row apart; the last lane ends at row 41.
        XaWindowLaneMath::ValidSums(v.data() + 5, 30, lanes, sums);
        XaWindowLaneMath::ValidSums(firsts, counts, lanes, gathered);
        // Squares of x - means[j], taken over the valid rows only.
        XaWindowLaneMath::ValidSquares(v.data() + 5, 30, lanes, means, squares);
        XaWindowLaneMath::ValidSquares(firsts, counts, lanes, means, gatheredSquares);
        XaWindowLaneMath::Products(v.data() + 5, 30, lanes, products);
        // The first weighted call runs over the specials and must keep NaN bits; the second runs
        // over the tie series, which has no NaN.
        XaWindowLaneMath::WeightedSumsKeepNaN(v.data() + 5, weights.data(), 30, lanes, weighted);
        XaWindowLaneMath::WeightedSums(ties.data() + 5, weights.data(), 30, lanes, weightedTies);
        for (int32_t j = 0; j < lanes; ++j) {
            // Reference for one lane: valid rows oldest first, either squared about the mean or
            // taken plainly.
            const auto valid = [](const double* first, int32_t count, double mean, bool square) {
                double sum = 0.0;
                for (int32_t k = 0; k < count; ++k) {
                    if (!std::isnan(first[k])) {
                        sum += square ? (first[k] - mean) * (first[k] - mean) : first[k];
                    }
                }
                return sum;
            };
            double product = 1.0;
            double weightedSum = 0.0;
            double weightedTiesSum = 0.0;
            // Weight k goes with the k-th row of the lane, in row order.
            for (int32_t k = 0; k < 30; ++k) {
                product *= v[5 + j + k];
                // Once NaN, the sum stays that same NaN, so the first NaN's bits survive, as
                // WeightedSumsKeepNaN must keep them.
                weightedSum = std::isnan(weightedSum) ? weightedSum : weightedSum + v[5 + j + k] * weights[k];
                weightedTiesSum += ties[5 + j + k] * weights[k];
            }
            EXPECT_TRUE(SameBits({sums[j]}, {valid(v.data() + 5 + j, 30, 0.0, false)})) << j;
            EXPECT_TRUE(SameBits({gathered[j]}, {valid(firsts[j], counts[j], 0.0, false)})) << j;
            EXPECT_TRUE(SameBits({squares[j]}, {valid(v.data() + 5 + j, 30, means[j], true)})) << j;
            EXPECT_TRUE(SameBits({gatheredSquares[j]}, {valid(firsts[j], counts[j], means[j], true)})) << j;
            EXPECT_TRUE(SameBits({products[j]}, {product})) << j;
            // Compared as raw bits, so a NaN must carry exactly the reference's payload.
            EXPECT_EQ(std::bit_cast<uint64_t>(weighted[j]), std::bit_cast<uint64_t>(weightedSum)) << j;
            EXPECT_TRUE(SameBits({weightedTies[j]}, {weightedTiesSum})) << j;
        }
    }
}

} // namespace
} // namespace Lumo::Factor::Extension
