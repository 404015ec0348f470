/*
 * Fits y = a*t^2 + b*t + c by least squares to the count values ending at index, with t = 0 for
 * the oldest value. It returns a, solved from the 3x3 normal equations by Cramer's rule.
 */
#include "Lumo.Factor.Extension/Operators/OmbraAdvancedMath.h"

#include <cmath>
#include <limits>

namespace Lumo::Factor::Extension::Operators {

double OmbraAdvancedMath::QuadraticLeadingCoeff(std::span<const double> series, int32_t index, int32_t count) noexcept
{
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    // At least three points are needed to determine a quadratic.
    if (count <= 2) {
        return NaN;
    }
    const std::size_t oldest = static_cast<std::size_t>(static_cast<int64_t>(index) - count + 1);
    double s1 = 0.0;
    double s2 = 0.0;
    double s3 = 0.0;
    double s4 = 0.0;
    double sy = 0.0;
    double sty = 0.0;
    double st2y = 0.0;
    for (int32_t k = 0; k < count; ++k) {
        const double t = k;
        const double y = series[oldest + static_cast<std::size_t>(k)];
        const double tt = t * t;
        s1 += t;
        s2 += tt;
        s3 += tt * t;
        s4 += tt * tt;
        sy += y;
        sty += t * y;
        st2y += y * tt;
    }
    const double n = count;
    // For count = 3: s1 = 3, s2 = 5, s3 = 9, s4 = 17, giving det = 2*5 + (6*17 - 12*9) = 4. For y
    // = 0, 1, 4 the numerator is also 4, so a = 1.
    const double det = (s3 * s1 - s2 * s2) * s2 + ((n * s2 - s1 * s1) * s4 - (n * s3 - s1 * s2) * s3);
    // The negated comparison also returns NaN for a NaN determinant.
    if (!(std::fabs(det) > 1e-18)) {
        return NaN;
    }
    const double num = (sty * s1 - s2 * sy) * s2 + ((n * s2 - s1 * s1) * st2y - (n * sty - s1 * sy) * s3);
    return num / det;
}

} // namespace Lumo::Factor::Extension::Operators
