#pragma once
// The argument checks every extension factory validates a call with: counts of
// expression and string arguments, and constants read from numeric literals.
// The first failing check is the one reported; a factory that fails builds nothing.
#include "Lumo.Factor.Core/FactorOperatorCreateContext.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibNative.h"

#include <cstdint>
#include <string_view>

namespace Lumo::Factor::Extension {

class ExtensionArgumentChecks final {
public:
    ExtensionArgumentChecks() = delete;

    // Exactly n expression and m string arguments, else FormatException
    // "<Name> expects <n> expression args and <m> string args, got <e> expr and <s> string."
    static void Require(const Core::FactorOperatorCreateContext& context, int32_t n, int32_t m);
    // No string argument and min <= e <= max, else FormatException
    // "<Name> expects <min>..<max> expression args and 0 string args, got <e> expr and <s> string."
    static void RequireExprRange(const Core::FactorOperatorCreateContext& context, int32_t min, int32_t max);

    // The finite value of the numeric literal at argIndex. ArgumentOutOfRangeException "argIndex"
    // for a position outside the call; FormatException "<Name> argument <i> must be a numeric
    // literal."; ArgumentOutOfRangeException "v" "Value must be a finite number.".
    static double RequireConstDouble(const Core::FactorOperatorCreateContext& context, int32_t argIndex);
    // The literal rounded half to even, accepted within 1e-12 of an integer (else
    // ArgumentOutOfRangeException "v" "Expected an integer, got <v>."), saturated to 32 bits.
    static int32_t RequireConstInt(const Core::FactorOperatorCreateContext& context, int32_t argIndex);

    // The default when the call has no expression argument at argIndex; otherwise
    // RequireConstInt, which must be > 0 (ArgumentOutOfRangeException paramName "<paramName> must be > 0.").
    static int32_t ReadOptionalPositiveInt(const Core::FactorOperatorCreateContext& context, int32_t argIndex,
                                           int32_t defaultValue, std::string_view paramName);
    // The default when absent; otherwise RequireConstDouble.
    static double ReadOptionalFiniteDouble(const Core::FactorOperatorCreateContext& context, int32_t argIndex,
                                           double defaultValue, std::string_view paramName);
    // The default when absent; otherwise RequireConstInt, which must be a TA-Lib moving-average
    // code 0..8 (ArgumentOutOfRangeException paramName "Unsupported MA type code: <v>.").
    static TA_MAType ReadOptionalMaType(const Core::FactorOperatorCreateContext& context, int32_t argIndex,
                                        TA_MAType defaultValue, std::string_view paramName);

    // v rounded to the nearest integer (ties to even), saturated to 32 bits; no integer test.
    static int32_t RoundToInt32(double v) noexcept;

    // value > 0, else ArgumentOutOfRangeException paramName "<paramName> must be > 0.".
    static int32_t RequirePositive(int32_t value, std::string_view paramName);
    // RequireConstInt at argIndex, then RequirePositive.
    static int32_t RequirePositiveInt(const Core::FactorOperatorCreateContext& context, int32_t argIndex,
                                      std::string_view paramName);
};

} // namespace Lumo::Factor::Extension
