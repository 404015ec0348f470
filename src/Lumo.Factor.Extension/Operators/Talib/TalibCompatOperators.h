#pragma once
// Fifteen TA-Lib indicators computed here instead of by TA-Lib, with their exact
// arithmetic fixed (fma where the result depends on it) and their own rules for
// NaN, flat bars and zero tests. Output row i belongs to input row i; rows before
// the first value are NaN; a parameter that leaves no room gives all NaN, never an
// error. Every input of one call has the instrument's row count.
#include "Platform/SharedArray.h"

#include <cstdint>
#include <span>
#include <utility>

namespace Lumo::Factor::Extension::Operators {

class TalibCompatOperators final {
public:
    TalibCompatOperators() = delete;

    using Input = std::span<const double>;
    using Output = Platform::SharedArray<double>;

    static Output Ad(Input high, Input low, Input close, Input volume);
    static Output AdOsc(Input high, Input low, Input close, Input volume, int32_t fastPeriod, int32_t slowPeriod);
    static Output Beta(Input x0, Input x1, int32_t period);
    static Output Correl(Input x0, Input x1, int32_t period);
    static Output Var(Input x, int32_t period);
    static Output StdDev(Input x, int32_t period, double nbDev);
    static Output Sar(Input high, Input low, double acceleration, double maximum);
    static Output MidPoint(Input x, int32_t period);
    static Output MidPrice(Input high, Input low, int32_t period);
    static Output Dx(Input high, Input low, Input close, int32_t period);
    static Output Adx(Input high, Input low, Input close, int32_t period);
    // PLUS_DM (plus) or MINUS_DM.
    static Output DirectionalMovement(Input high, Input low, int32_t period, bool plus);
    // PLUS_DI (plus) or MINUS_DI.
    static Output DirectionalIndicator(Input high, Input low, Input close, int32_t period, bool plus);

    static Output CreateNaNArray(std::size_t count);
    // -1e-14 < v < 1e-14.
    static bool IsZero(double v) noexcept;
    // (plusDM, minusDM) of row i >= 1.
    static std::pair<double, double> OnePeriodDm(Input high, Input low, std::size_t i) noexcept;
    // The largest of high - low, |high - previous close|, |low - previous close| at row i >= 1 (NaN-propagating).
    static double TrueRange(Input high, Input low, Input close, std::size_t i) noexcept;
    static double CorrelValue(double sx, double sy, double sxx, double syy, double sxy, int32_t period) noexcept;
};

} // namespace Lumo::Factor::Extension::Operators
