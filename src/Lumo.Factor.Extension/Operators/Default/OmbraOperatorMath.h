#pragma once
// Window helpers shared by the extension operators of every set: the extent rule,
// the full-window test, and the raw window state (a sum of the finite values plus
// counts of NaN and of each infinity) that running means keep while sliding.
#include "Lumo.Factor.Core/FactorSeries.h"
#include "Lumo.Factor.Core/FactorWindowSize.h"
#include "Platform/SharedArray.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

struct RawWindowState {
    double Sum = 0.0;
    int32_t NanCount = 0;
    int32_t PosInfCount = 0;
    int32_t NegInfCount = 0;
};

class OmbraOperatorMath final {
public:
    OmbraOperatorMath() = delete;

    // (max(0, children's lookbacks) + extra saturating at Int32Max when extra > 0,
    //  max(0, children's lookaheads)).
    static Core::FactorWindowSize ExtendLeft(std::span<const Core::FactorWindowSize> children, int32_t extra) noexcept;
    // The same with a 64-bit extra (a product of two 32-bit constants); above Int32Max
    // nothing is added, as a rule that a saturated 32-bit product would have hit.
    static Core::FactorWindowSize ExtendLeftWide(std::span<const Core::FactorWindowSize> children,
                                                 int64_t extra) noexcept;

    // index - window + 1 >= 0 and no NaN among rows index - window + 1 .. index (infinities allowed).
    static bool HasFullWindow(const Core::FactorSeries& series, int32_t index, int32_t window);

    static void AddRawWindowValue(double value, RawWindowState& state) noexcept;
    static void RemoveRawWindowValue(double value, RawWindowState& state) noexcept;
    // NaN unless window > 0, no NaN and not both infinities; then +/-inf when one
    // infinity is present, else sum / window (the window length, not the value count).
    static double RawMeanFromWindowState(double sum, int32_t window, int32_t nanCount, int32_t posInfCount,
                                         int32_t negInfCount) noexcept;
    static double RawMeanFromWindowState(const RawWindowState& state, int32_t window) noexcept;

    // The series' values over rows rows, read once (a double array series hands out its own
    // array); ArgumentOutOfRangeException "index" when it has fewer rows, as a row read would.
    static Platform::SharedArray<double> Values(const Core::FactorSeries& series, int32_t rows);
};

} // namespace Lumo::Factor::Extension::Operators
