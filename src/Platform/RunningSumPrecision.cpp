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

// The offset of the first value for which found(v) holds, or values.size(): four lanes at a time,
// blocks of them flagged by flag(lanes, flags) (setting flags where a lane may be found, and
// wherever the lanes alone cannot tell), then the flagged blocks value by value. Four sets of
// flags, one for each of four lanes in turn, so that the flags of one set of lanes need not wait
// for the last: with one, the look ran at the latency of the flags' update, a tenth of the time
// of the walks that look. Inlined into the clones that call it, so that it is built for each
// instruction set.
template <class Flag, class Found>
[[gnu::always_inline]] inline std::size_t FirstFound(std::span<const double> values, Flag&& flag,
                                                     Found&& found) noexcept
{
    constexpr std::size_t block = 256;
    constexpr std::size_t step = 16;
    const std::size_t n = values.size();
    const std::size_t whole = n - n % step;
    auto look = [&](std::size_t start, std::size_t end) __attribute__((always_inline)) {
        for (std::size_t j = start; j < end; ++j) {
            if (found(values[j])) {
                return j;
            }
        }
        return n;
    };
    std::size_t i = 0;
    while (i < whole) {
        const std::size_t start = i;
        const std::size_t end = whole - i > block ? i + block : whole;
        Masks flags[4] = {};
        for (; i < end; i += step) {
            for (std::size_t k = 0; k < 4; ++k) {
                Lanes v;
                std::memcpy(&v, values.data() + i + 4 * k, sizeof v);
                flag(v, flags[k]);
            }
        }
        const Masks any = (flags[0] | flags[1]) | (flags[2] | flags[3]);
        if ((any[0] | any[1] | any[2] | any[3]) != 0) {
            const std::size_t at = look(start, end);
            if (at != n) {
                return at;
            }
        }
    }
    return look(whole, n);
}

// Built for two instruction sets in this file only: a clone called from other files would need
// the attribute on its declaration too for clang to name its dispatcher as they call it.
LUMO_INSTRUCTION_SET_CLONES bool AllIntegersWithin(std::span<const double> values, double bound,
                                                   bool infinitiesApart) noexcept
{
    constexpr int64_t magnitudeBits = INT64_MAX;
    const Lanes shift = {0x1p52, 0x1p52, 0x1p52, 0x1p52};
    const Lanes limit = {bound, bound, bound, bound};
    const Masks clearSign = {magnitudeBits, magnitudeBits, magnitudeBits, magnitudeBits};
    // Integers within the bound, and NaN: no comparison holds for NaN, so it passes the negated
    // ones. An infinity fails the bound here, and its block is looked at value by value.
    auto flag = [&](const Lanes& v, Masks& flags) __attribute__((always_inline)) {
        const auto magnitude = reinterpret_cast<Lanes>(reinterpret_cast<Masks>(v) & clearSign);
        const Lanes rounded = (magnitude + shift) - shift;
        flags |= (magnitude > limit) | (rounded > magnitude) | (rounded < magnitude);
    };
    // Not an integer within the bound, NaN (which no sum takes in), or an infinity where the sums
    // count them apart.
    auto other = [&](double v) {
        return !(RunningSumPrecision::IntegerWithin(v, bound) || std::isnan(v)
                 || (infinitiesApart && std::isinf(v)));
    };
    return FirstFound(values, flag, other) == values.size();
}

LUMO_INSTRUCTION_SET_CLONES std::size_t FirstUnderflowing(std::span<const double> values) noexcept
{
    const Lanes smallest = {0x1p-1022, 0x1p-1022, 0x1p-1022, 0x1p-1022};
    const Lanes zero = {0.0, 0.0, 0.0, 0.0};
    // NaN passes neither comparison.
    auto flag = [&](const Lanes& v, Masks& flags)
                    __attribute__((always_inline)) { flags |= (v * v < smallest) & (v != zero); };
    auto underflowing = [](double v) { return v * v < 0x1p-1022 && v != 0.0; };
    return FirstFound(values, flag, underflowing);
}

LUMO_INSTRUCTION_SET_CLONES std::size_t FirstNaNOf(std::span<const double> values) noexcept
{
    auto flag = [](const Lanes& v, Masks& flags) __attribute__((always_inline)) { flags |= v != v; };
    auto nan = [](double v) { return std::isnan(v); };
    return FirstFound(values, flag, nan);
}

} // namespace

std::size_t RunningSumPrecision::FirstNaN(std::span<const double> values) noexcept
{
    return FirstNaNOf(values);
}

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
