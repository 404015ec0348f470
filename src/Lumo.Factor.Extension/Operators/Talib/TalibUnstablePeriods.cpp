#include "Lumo.Factor.Extension/Operators/Talib/TalibUnstablePeriods.h"

#include "Lumo.Factor.Extension/Operators/Talib/TalibNative.h"

namespace Lumo::Factor::Extension::Operators {

namespace {

// A period every one of these functions accepts.
constexpr int ReferencePeriod = 14;
// MAMA's lookback is this constant plus its unstable period.
constexpr int MamaBaseLookback = 32;

} // namespace

int32_t TalibUnstablePeriods::Atr()
{
    return TA_ATR_Lookback(ReferencePeriod) - ReferencePeriod;
}

int32_t TalibUnstablePeriods::Mfi()
{
    return TA_MFI_Lookback(ReferencePeriod) - ReferencePeriod;
}

int32_t TalibUnstablePeriods::Dx()
{
    return TA_DX_Lookback(ReferencePeriod) - ReferencePeriod;
}

int32_t TalibUnstablePeriods::Mama()
{
    return TA_MAMA_Lookback(0.5, 0.05) - MamaBaseLookback;
}

} // namespace Lumo::Factor::Extension::Operators
