#pragma once
// Least-squares shape fits over the windows of an instrument's rows.
#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class OmbraAdvancedMath final {
public:
    OmbraAdvancedMath() = delete;

    // The coefficient a of the least-squares parabola a*t^2 + b*t + c through the count values
    // of rows index - count + 1 .. index (t = 0 for the oldest), by Cramer's rule on the normal
    // equations; NaN when count <= 2, the window reaches outside the series or the system is
    // degenerate (|det| <= 1e-18).
    static double QuadraticLeadingCoeff(std::span<const double> series, int32_t index, int32_t count) noexcept;
    // The same for the rows index .. index + lanes - 1 (lanes <= WindowLanes::Width) into out,
    // their windows fitted side by side.
    static void QuadraticLeadingCoeffs(std::span<const double> series, int32_t index, int32_t count, int32_t lanes,
                                       double* out) noexcept;
};

} // namespace Lumo::Factor::Extension::Operators
