#pragma once
// TA-Lib's unstable-period settings of the functions whose lookback adds one,
// read back from their lookbacks at a valid parameter, so that nothing depends on
// how one TA-Lib version numbers its function ids. Nothing here ever sets them.
#include <cstdint>

namespace Lumo::Factor::Extension::Operators {

class TalibUnstablePeriods final {
public:
    TalibUnstablePeriods() = delete;

    static int32_t Atr();
    static int32_t Mfi();
    static int32_t Dx();
    static int32_t Mama();
};

} // namespace Lumo::Factor::Extension::Operators
