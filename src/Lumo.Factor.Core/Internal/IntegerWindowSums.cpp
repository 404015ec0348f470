#include "Lumo.Factor.Core/Internal/IntegerWindowSums.h"

#include "Platform/InstructionSetClones.h"

#include <cstring>

namespace Lumo::Factor::Core::Internal {

namespace {

// Four lanes, as GCC's vector extensions build them for either instruction set (two SSE2
// operations, or one AVX2).
using Lanes = double __attribute__((vector_size(32)));

// Built for two instruction sets in this file only: a clone called from other files would need
// the attribute on its declaration too for clang to name its dispatcher as they call it.
LUMO_INSTRUCTION_SET_CLONES std::size_t Blocks(const double* values, std::size_t window, std::size_t from,
                                               std::size_t to, double& sum, double rows, bool mean,
                                               double* out) noexcept
{
    const Lanes divisor = {rows, rows, rows, rows};
    std::size_t i = from;
    for (; to - i >= 4; i += 4) {
        Lanes entering;
        Lanes leaving;
        std::memcpy(&entering, values + i, sizeof entering);
        std::memcpy(&leaving, values + i - window, sizeof leaving);
        Lanes prefix = entering - leaving;
        prefix += Lanes{0.0, prefix[0], prefix[1], prefix[2]};
        prefix += Lanes{0.0, 0.0, prefix[0], prefix[1]};
        const Lanes sums = prefix + Lanes{sum, sum, sum, sum};
        // A value not finite makes its lane's difference, and every later lane's prefix, so.
        const double last = sums[3];
        if (!(last - last == 0.0)) {
            break;
        }
        if (mean) {
            const Lanes means = sums / divisor;
            std::memcpy(out + i, &means, sizeof means);
        } else {
            std::memcpy(out + i, &sums, sizeof sums);
        }
        sum = last;
    }
    return i;
}

} // namespace

std::size_t IntegerWindowSums::Into(const double* values, std::size_t window, std::size_t from, std::size_t to,
                                    double& sum, double rows, bool mean, double* out) noexcept
{
    return Blocks(values, window, from, to, sum, rows, mean, out);
}

} // namespace Lumo::Factor::Core::Internal
