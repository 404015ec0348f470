#pragma once
// Row-by-row expectations on a double array, shared by the kernels' unit tests.
#include "Platform/SharedArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Lumo::Platform::Testing {

// Equal value by value, NaN matching NaN; `tolerance` 0 means bit-equal.
inline void ExpectValues(const SharedArray<double>& actual, const std::vector<double>& expected,
                         double tolerance = 0.0)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(actual[i])) << "row " << i << " is " << actual[i];
        } else if (tolerance == 0.0) {
            EXPECT_EQ(actual[i], expected[i]) << "row " << i;
        } else {
            EXPECT_NEAR(actual[i], expected[i], tolerance) << "row " << i;
        }
    }
}

} // namespace Lumo::Platform::Testing
