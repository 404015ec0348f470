/*
 * Maps an XaTsRollingKind to the member name used in error messages.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaTsRollingKind.h"

#include <array>

namespace Lumo::Factor::Extension::Operators {

std::string_view XaTsRollingKindName(XaTsRollingKind kind) noexcept
{
    // Entries are indexed by the enumerator's integer value, so this order must match Sum = 0
    // through Mad = 10.
    static constexpr std::array<std::string_view, 11> Names{"Sum",    "Mean", "Std",  "Var",  "Max", "Min",
                                                            "Median", "Rank", "Skew", "Kurt", "Mad"};
    const auto index = static_cast<int32_t>(kind);
    // A value cast from an integer outside 0 .. 10 gives "Unknown" instead of reading past the
    // array.
    return index >= 0 && index < static_cast<int32_t>(Names.size()) ? Names[static_cast<std::size_t>(index)]
                                                                     : std::string_view("Unknown");
}

} // namespace Lumo::Factor::Extension::Operators
