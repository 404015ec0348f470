/*
 * Fits y = a t² + b t + c by least squares over count rows, with t running from 0 at the oldest
 * row to count - 1, and returns a for each of lanes consecutive windows. The single form runs the
 * batch with one lane. The batch computes the sums over t once, then WindowLanes::ForEachHalf
 * walks the lanes in fixed-width groups, summing y, t·y and t²·y.
 */
#include "Lumo.Factor.Extension/Operators/Default/OmbraAdvancedMath.h"

#include "Lumo.Factor.Extension/Operators/Shared/WindowLanes.h"

#include <cmath>
#include <limits>

namespace Lumo::Factor::Extension::Operators {

double OmbraAdvancedMath::QuadraticLeadingCoeff(std::span<const double> series, int32_t index, int32_t count) noexcept
{
    double result = 0.0;
    // One lane means the single window that ends at index.
    QuadraticLeadingCoeffs(series, index, count, 1, &result);
    return result;
}

void OmbraAdvancedMath::QuadraticLeadingCoeffs(std::span<const double> series, int32_t index, int32_t count,
                                               int32_t lanes, double* out) noexcept
{
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    // A window that reaches outside the series is not there to fit, like one that is too short.
    const int64_t start = static_cast<int64_t>(index) - count + 1;
    // index + lanes past the end would make the last window read beyond the series, and two or
    // fewer points cannot fix a parabola.
    if (count <= 2 || start < 0 || static_cast<int64_t>(index) + lanes > static_cast<int64_t>(series.size())) {
        for (int32_t j = 0; j < lanes; ++j) {
            out[j] = NaN;
        }
        return;
    }
    // The sums over t alone are the same for every window.
    double s1 = 0.0;
    double s2 = 0.0;
    double s3 = 0.0;
    double s4 = 0.0;
    for (int32_t k = 0; k < count; ++k) {
        const double t = k;
        const double tt = t * t;
        s1 += t;
        s2 += tt;
        s3 += tt * t;
        s4 += tt * tt;
    }
    const double n = count;
    // det is the determinant of the 3x3 normal matrix, and num below swaps in the y sums (Cramer's
    // rule). With count 3 and y = 0, 1, 4, both come to 4, giving a = 1.
    const double det = (s3 * s1 - s2 * s2) * s2 + ((n * s2 - s1 * s1) * s4 - (n * s3 - s1 * s2) * s3);
    const double* first = series.data() + start;
    WindowLanes::ForEachHalf(lanes, [&](auto width, int32_t lane) {
        constexpr int32_t L = decltype(width)::value;
        const double* base = first + lane;
        double sy[L] = {};
        double sty[L] = {};
        double st2y[L] = {};
        for (int32_t k = 0; k < count; ++k) {
            const double t = k;
            const double tt = t * t;
            for (int32_t j = 0; j < L; ++j) {
                const double y = base[k + j];
                sy[j] += y;
                sty[j] += t * y;
                st2y[j] += y * tt;
            }
        }
        for (int32_t j = 0; j < L; ++j) {
            const double num =
                (sty[j] * s1 - s2 * sy[j]) * s2 + ((n * s2 - s1 * s1) * st2y[j] - (n * sty[j] - s1 * sy[j]) * s3);
            // A determinant near zero gives NaN rather than a huge quotient.
            out[lane + j] = std::fabs(det) > 1e-18 ? num / det : NaN;
        }
    });
}

} // namespace Lumo::Factor::Extension::Operators
