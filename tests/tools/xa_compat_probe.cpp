// Exposes the compatibility kernels to the Python oracles.
// Usage: xa_compat_probe <kernel> [window] [a] [b]; stdin: little-endian float64 values
// (pair kernels: x followed by y, equal halves); stdout: float64 results. a and b are the
// minimum count and ddof of the rolling kernels, or the smoothing factor of "ewm".
// An error prints its message on stderr and exits with 2.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"

#include "ProbeIo.h"

using Lumo::Factor::Extension::Operators::XaCompatMath;

namespace {

// f(window values) for every row's window of `window` rows.
template <class F>
std::vector<double> PerWindow(std::span<const double> v, int32_t window, F f)
{
    std::vector<double> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::size_t start = i + 1 > static_cast<std::size_t>(window) ? i + 1 - window : 0;
        out[i] = f(v.subspan(start, i - start + 1));
    }
    return out;
}

std::vector<double> Run(const std::string& kernel, int32_t window, double a, double b, std::span<const double> v)
{
    const auto minimum = static_cast<int32_t>(a);
    const auto ddof = static_cast<int32_t>(b);
    std::span<const double> x = v.first(v.size() / 2);
    std::span<const double> y = v.subspan(v.size() / 2);
    const auto whole = [](const XaCompatMath::Array& array) { return std::vector<double>(array.begin(), array.end()); };
    if (kernel == "sum") return whole(XaCompatMath::RollingSumLikePandas(v, window, minimum));
    if (kernel == "mean") return whole(XaCompatMath::RollingMeanLikePandas(v, window, minimum));
    if (kernel == "var") return whole(XaCompatMath::RollingVarLikePandas(v, window, minimum, ddof));
    if (kernel == "std")
        return whole(XaCompatMath::StdFromVarianceLikePandas(
            XaCompatMath::RollingVarLikePandas(v, window, minimum, ddof).span()));
    if (kernel == "cov") return whole(XaCompatMath::RollingCovLikePandas(x, y, window, minimum, ddof));
    if (kernel == "corr") return whole(XaCompatMath::RollingCorrLikePandas(x, y, window, minimum, ddof));
    if (kernel == "ewm") return whole(XaCompatMath::EwmAdjustTrue(v, a));
    if (kernel == "ewmspan") return whole(XaCompatMath::EwmSpanAdjustTrue(v, window));
    if (kernel == "skew") return PerWindow(v, window, XaCompatMath::SkewBias);
    if (kernel == "kurt") return PerWindow(v, window, XaCompatMath::KurtosisBias);
    if (kernel == "argmax") {
        return PerWindow(v, window, [](std::span<const double> w) { return 1.0 * XaCompatMath::ArgMaxLikeNumpy(w); });
    }
    if (kernel == "argmin") {
        return PerWindow(v, window, [](std::span<const double> w) { return 1.0 * XaCompatMath::ArgMinLikeNumpy(w); });
    }
    throw std::invalid_argument("unknown kernel " + kernel);
}

} // namespace

int main(int argc, char** argv)
{
    return ProbeIo::RunNamed(argc, "xa_compat_probe <kernel> [window] [a] [b]", [&] {
        const std::string kernel = argv[1];
        const int32_t window = ProbeIo::IntegerArgument(argc, argv, 2, 1);
        const double a = ProbeIo::NumberArgument(argc, argv, 3, 0.0);
        const double b = ProbeIo::NumberArgument(argc, argv, 4, 0.0);
        const std::vector<double> values = ProbeIo::ReadValues();
        ProbeIo::WriteValues(Run(kernel, window, a, b, values));
        return 0;
    });
}
