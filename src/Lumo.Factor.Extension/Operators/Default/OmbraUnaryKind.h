#pragma once
// The function an OmbraUnaryOperator applies to each row.
#include <cstdint>

namespace Lumo::Factor::Extension::Operators {

enum class OmbraUnaryKind : int32_t {
    Sin = 0,
    Cos = 1,
    Tan = 2,
    Exp = 3,
    Tanh = 4,
};

} // namespace Lumo::Factor::Extension::Operators
