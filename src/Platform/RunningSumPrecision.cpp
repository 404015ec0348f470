#include "Platform/RunningSumPrecision.h"

#include "Platform/InstructionSetClones.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace Lumo::Platform {

namespace {

// Four lanes at a time, as GCC's vector extensions build them for either instruction set (two
// SSE2 operations, or one AVX2): the compiler does not vectorise the scalar test by itself.
using Lanes = double __attribute__((vector_size(32)));
using Masks = int64_t __attribute__((vector_size(32)));

// Below 2^52, adding and taking away 2^52 rounds a magnitude to an integer: equal only for an
// integer. NaN compares unequal to itself; an infinity passes as an integer and is left to the
// bound, which is finite, so it is let through apart where the sums count it apart.
bool Integral(double v, double bound, bool infinitiesApart) noexcept
{
    const double magnitude = std::fabs(v);
    return (magnitude <= bound && (magnitude + 0x1p52) - 0x1p52 == magnitude) || std::isnan(v)
        || (infinitiesApart && std::isinf(v));
}

// Built for two instruction sets in this file only: a clone called from other files would need
// the attribute on its declaration too for clang to name its dispatcher as they call it.
LUMO_INSTRUCTION_SET_CLONES bool AllIntegersWithin(std::span<const double> values, double bound,
                                                   bool infinitiesApart) noexcept
{
    constexpr std::size_t block = 256;
    constexpr int64_t allBits = ~int64_t{0};
    constexpr int64_t magnitudeBits = INT64_MAX;
    // Lanes equal to it pass: an infinity where the sums count them apart, else none (NaN).
    const double passing = infinitiesApart ? std::numeric_limits<double>::infinity()
                                           : std::numeric_limits<double>::quiet_NaN();
    const Lanes shift = {0x1p52, 0x1p52, 0x1p52, 0x1p52};
    const Lanes limit = {bound, bound, bound, bound};
    const Lanes infinite = {passing, passing, passing, passing};
    const Masks clearSign = {magnitudeBits, magnitudeBits, magnitudeBits, magnitudeBits};
    const std::size_t n = values.size();
    const std::size_t whole = n - n % 4;
    std::size_t i = 0;
    while (i < whole) {
        const std::size_t end = whole - i > block ? i + block : whole;
        Masks integral = {allBits, allBits, allBits, allBits};
        for (; i < end; i += 4) {
            Lanes v;
            std::memcpy(&v, values.data() + i, sizeof v);
            const auto magnitude = reinterpret_cast<Lanes>(reinterpret_cast<Masks>(v) & clearSign);
            integral &= ((magnitude <= limit) & (((magnitude + shift) - shift) == magnitude))
                | (magnitude != magnitude) | (magnitude == infinite);
        }
        if ((integral[0] & integral[1] & integral[2] & integral[3]) == 0) {
            return false;
        }
    }
    for (; i < n; ++i) {
        if (!Integral(values[i], bound, infinitiesApart)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool RunningSumPrecision::IntegersWithin(std::span<const double> values, double bound,
                                         Infinities infinities) noexcept
{
    return AllIntegersWithin(values, bound, infinities == Infinities::Apart);
}

} // namespace Lumo::Platform
