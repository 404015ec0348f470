#pragma once
// The statistic an XaTsRollingOperator computes over its window.
#include <cstdint>
#include <string_view>

namespace Lumo::Factor::Extension::Operators {

enum class XaTsRollingKind : int32_t {
    Sum = 0,
    Mean = 1,
    Std = 2,
    Var = 3,
    Max = 4,
    Min = 5,
    Median = 6,
    Rank = 7,
    Skew = 8,
    Kurt = 9,
    Mad = 10,
};

// The member name ("Mean"); "Unknown" for a value outside the enumeration.
std::string_view XaTsRollingKindName(XaTsRollingKind kind) noexcept;

} // namespace Lumo::Factor::Extension::Operators
