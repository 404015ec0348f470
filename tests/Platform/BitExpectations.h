#pragma once
// Bit-for-bit expectations on single doubles, shared by the arithmetic helpers' unit tests:
// the sign of a zero and the payload-free NaN both count.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace Lumo::Platform::Testing {

inline void ExpectSameBits(double actual, double expected)
{
    EXPECT_EQ(std::bit_cast<uint64_t>(actual), std::bit_cast<uint64_t>(expected)) << actual << " vs " << expected;
}

} // namespace Lumo::Platform::Testing
