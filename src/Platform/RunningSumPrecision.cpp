#include "Platform/RunningSumPrecision.h"

#include "Platform/InstructionSetClones.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Lumo::Platform {

namespace {

// Four lanes at a time, as GCC's vector extensions build them for either instruction set (two
// SSE2 operations, or one AVX2): the compiler does not vectorise the scalar test by itself.
using Lanes = double __attribute__((vector_size(32)));
using Masks = int64_t __attribute__((vector_size(32)));

// An integer within the bound, NaN (which no sum takes in), or an infinity where the sums count
// them apart.
bool Integral(double v, double bound, bool infinitiesApart) noexcept
{
    return RunningSumPrecision::IntegerWithin(v, bound) || std::isnan(v) || (infinitiesApart && std::isinf(v));
}

// True when every value of the span passes Integral, one at a time: for a block of lanes that an
// infinity kept from the vector test.
bool EachIntegral(const double* values, std::size_t count, double bound, bool infinitiesApart) noexcept
{
    for (std::size_t j = 0; j < count; ++j) {
        if (!Integral(values[j], bound, infinitiesApart)) {
            return false;
        }
    }
    return true;
}

// Built for two instruction sets in this file only: a clone called from other files would need
// the attribute on its declaration too for clang to name its dispatcher as they call it.
LUMO_INSTRUCTION_SET_CLONES bool AllIntegersWithin(std::span<const double> values, double bound,
                                                   bool infinitiesApart) noexcept
{
    constexpr std::size_t block = 256;
    constexpr int64_t allBits = ~int64_t{0};
    constexpr int64_t magnitudeBits = INT64_MAX;
    const Lanes shift = {0x1p52, 0x1p52, 0x1p52, 0x1p52};
    const Lanes limit = {bound, bound, bound, bound};
    const Masks clearSign = {magnitudeBits, magnitudeBits, magnitudeBits, magnitudeBits};
    const std::size_t n = values.size();
    const std::size_t whole = n - n % 4;
    std::size_t i = 0;
    while (i < whole) {
        const std::size_t start = i;
        const std::size_t end = whole - i > block ? i + block : whole;
        // Integers within the bound, and NaN: no comparison holds for NaN, so it passes the
        // negated ones. An infinity fails the bound here, and its block is looked at value by
        // value.
        Masks integral = {allBits, allBits, allBits, allBits};
        for (; i < end; i += 4) {
            Lanes v;
            std::memcpy(&v, values.data() + i, sizeof v);
            const auto magnitude = reinterpret_cast<Lanes>(reinterpret_cast<Masks>(v) & clearSign);
            const Lanes rounded = (magnitude + shift) - shift;
            integral &= ~((magnitude > limit) | (rounded > magnitude) | (rounded < magnitude));
        }
        if ((integral[0] & integral[1] & integral[2] & integral[3]) == 0
            && !EachIntegral(values.data() + start, end - start, bound, infinitiesApart)) {
            return false;
        }
    }
    return EachIntegral(values.data() + whole, n - whole, bound, infinitiesApart);
}

// True when the square of v underflows and v is not 0 (NaN: false).
bool UnderflowingSquare(double v) noexcept
{
    return v * v < 0x1p-1022 && v != 0.0;
}

LUMO_INSTRUCTION_SET_CLONES std::size_t FirstUnderflowing(std::span<const double> values) noexcept
{
    constexpr std::size_t block = 256;
    const Lanes smallest = {0x1p-1022, 0x1p-1022, 0x1p-1022, 0x1p-1022};
    const Lanes zero = {0.0, 0.0, 0.0, 0.0};
    const std::size_t n = values.size();
    const std::size_t whole = n - n % 4;
    std::size_t i = 0;
    while (i < whole) {
        const std::size_t start = i;
        const std::size_t end = whole - i > block ? i + block : whole;
        Masks found = {0, 0, 0, 0};
        for (; i < end; i += 4) {
            Lanes v;
            std::memcpy(&v, values.data() + i, sizeof v);
            found |= (v * v < smallest) & (v != zero);
        }
        if ((found[0] | found[1] | found[2] | found[3]) != 0) {
            for (std::size_t j = start;; ++j) {
                if (UnderflowingSquare(values[j])) {
                    return j;
                }
            }
        }
    }
    for (; i < n; ++i) {
        if (UnderflowingSquare(values[i])) {
            return i;
        }
    }
    return n;
}

} // namespace

std::size_t RunningSumPrecision::FirstUnderflowingSquare(std::span<const double> values) noexcept
{
    return FirstUnderflowing(values);
}

bool RunningSumPrecision::IntegersWithin(std::span<const double> values, double bound,
                                         Infinities infinities) noexcept
{
    return AllIntegersWithin(values, bound, infinities == Infinities::Apart);
}

} // namespace Lumo::Platform
