/*
 * Calls TA-Lib's C functions directly to check that the library is linked and answers as expected:
 * a three-row simple moving average over a doubling series, error codes for a reversed range and a
 * zero period, and a non-empty version string.
 */
#include "Lumo.Factor.Extension/Operators/Talib/TalibNative.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TalibLinkTest, SimpleMovingAverageOverASmallSeries)
{
    const std::vector<double> input{1.0, 2.0, 4.0, 8.0, 16.0, 32.0};
    std::vector<double> output(input.size(), -1.0);
    int begin = -1;
    int count = -1;
    ASSERT_EQ(TA_SMA_Lookback(3), 2);
    ASSERT_EQ(TA_SMA(0, static_cast<int>(input.size()) - 1, input.data(), 3, &begin, &count, output.data()),
              TA_SUCCESS);
    EXPECT_EQ(begin, 2);
    ASSERT_EQ(count, 4);
    // Each value is the mean of three rows, e.g. (1 + 2 + 4) / 3 = 7/3. The results sit packed
    // from index 0, not from the begin row.
    const std::vector<double> expected{7.0 / 3.0, 14.0 / 3.0, 28.0 / 3.0, 56.0 / 3.0};
    for (int i = 0; i < count; ++i) {
        EXPECT_DOUBLE_EQ(output[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]) << i;
    }
}

TEST(TalibLinkTest, ReportsBadRangesAndItsVersion)
{
    const double input[2] = {1.0, 2.0};
    double output[2];
    int begin = 0;
    int count = 0;
    EXPECT_EQ(TA_SMA(1, 0, input, 2, &begin, &count, output), TA_OUT_OF_RANGE_END_INDEX);
    EXPECT_EQ(TA_SMA(0, 1, input, 0, &begin, &count, output), TA_BAD_PARAM);
    const char* version = TA_GetVersionString();
    ASSERT_NE(version, nullptr);
    EXPECT_FALSE(std::string(version).empty());
}

} // namespace
