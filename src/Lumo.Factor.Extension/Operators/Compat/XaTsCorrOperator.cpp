#include "Lumo.Factor.Extension/Operators/Compat/XaTsCorrOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Shared/WindowLanes.h"
#include "Platform/CorrelationMath.h"
#include "Platform/Exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaTsCorrOperator::Evaluate(const Core::FactorOperatorContext& context,
                                              std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 2, 3, "TSCorr expects 2 or 3 expression args: TSCorr(x, y[, p]).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> x = XaOperatorArguments::Raw(arguments[0], n);
    const Platform::SharedArray<double> y = XaOperatorArguments::Raw(arguments[1], n);
    int32_t sequenceLength = 0;
    if (!XaCompatMath::TryDetectStaticSequence(y.span(), sequenceLength)) {
        return Core::FactorSeries::From(XaCompatMath::RollingCorrLikePandas(x.span(), y.span(), window_, 2, 1));
    }
    return XaOperatorArguments::Result(n, [&](double* out) {
        SequenceCorrelations(x.span(), y.span().first(static_cast<std::size_t>(sequenceLength)), out);
    });
}

namespace {

// The sums of CorrelationLikeXaSequencePath for windows that all start at row 0, with
// counts[j] rows (ascending, at least 2): every window reads the same leading rows, so the
// lanes share each row's x and sequence value and differ only in their means.
void LeadingWindowSums(const double* x, const float* s, const int32_t* counts, const double* meansX,
                       const float* meansS, int32_t lanes, double* sxy, double* sxx, float* sss) noexcept
{
    WindowLanes::ForEach(lanes, [&](auto width, int32_t lane) {
        constexpr int32_t L = decltype(width)::value;
        double xy[L] = {};
        double xx[L] = {};
        float ss[L] = {};
        const auto step = [&](int32_t j, int32_t k) {
            const double dx = x[k] - meansX[lane + j];
            const float ds = s[k] - meansS[lane + j];
            xy[j] += static_cast<double>(ds) * dx;
            xx[j] += dx * dx;
            ss[j] += ds * ds;
        };
        const int32_t common = counts[lane];
        for (int32_t k = 0; k < common; ++k) {
            for (int32_t j = 0; j < L; ++j) {
                step(j, k);
            }
        }
        for (int32_t j = 0; j < L; ++j) {
            for (int32_t k = common; k < counts[lane + j]; ++k) {
                step(j, k);
            }
            sxy[lane + j] = xy[j];
            sxx[lane + j] = xx[j];
            sss[lane + j] = ss[j];
        }
    });
}

// The sums of CorrelationLikeXaSequencePath for windows of count rows starting at first + j,
// all against the same sequence deviations (widened to double).
void SlidingWindowSums(const double* first, const double* deviationsS, int32_t count, const double* meansX,
                       int32_t lanes, double* sxy, double* sxx) noexcept
{
    WindowLanes::ForEach(lanes, [&](auto width, int32_t lane) {
        constexpr int32_t L = decltype(width)::value;
        const double* base = first + lane;
        double mean[L];
        double xy[L] = {};
        double xx[L] = {};
        for (int32_t j = 0; j < L; ++j) {
            mean[j] = meansX[lane + j];
        }
        for (int32_t k = 0; k < count; ++k) {
            const double ds = deviationsS[k];
            for (int32_t j = 0; j < L; ++j) {
                const double dx = base[k + j] - mean[j];
                xy[j] += ds * dx;
                xx[j] += dx * dx;
            }
        }
        for (int32_t j = 0; j < L; ++j) {
            sxy[lane + j] = xy[j];
            sxx[lane + j] = xx[j];
        }
    });
}

} // namespace

void XaTsCorrOperator::SequenceCorrelations(std::span<const double> x, std::span<const double> sequence, double* out)
{
    const std::size_t k = sequence.size();
    const auto window = static_cast<int32_t>(k);
    std::vector<float> s(k);
    for (std::size_t j = 0; j < k; ++j) {
        s[j] = static_cast<float>(sequence[j]);
    }
    double sxy[WindowLanes::Width];
    double sxx[WindowLanes::Width];
    float sss[WindowLanes::Width];
    double meansX[WindowLanes::Width];
    float meansS[WindowLanes::Width];
    int32_t counts[WindowLanes::Width];
    // Windows that hold a NaN are left to CorrelationLikeXaSequencePath, window by window: where
    // NaN of different bits meet, the bits of the result depend on the order of each operation's
    // operands, which that function fixes. In the other windows every NaN that arises has the
    // same bits.
    const auto alone = [&](std::size_t start, std::size_t count) {
        return CorrelationLikeXaSequencePath(x.subspan(start, count), sequence.first(count));
    };
    // Windows that start at row 0 (rows 0 .. k - 1): their sums of x and of the sequence are
    // the running sums from row 0.
    const std::size_t leading = std::min(k, x.size());
    double sumX = 0.0;
    float sumS = 0.0F;
    bool clean = true;
    int32_t lanes = 0;
    const auto flushLeading = [&] {
        LeadingWindowSums(x.data(), s.data(), counts, meansX, meansS, lanes, sxy, sxx, sss);
        for (int32_t j = 0; j < lanes; ++j) {
            out[static_cast<std::size_t>(counts[j]) - 1] = SequenceCorrelationFromSums(sxy[j], sxx[j], sss[j]);
        }
        lanes = 0;
    };
    for (std::size_t i = 0; i < leading; ++i) {
        sumX += x[i];
        sumS += s[i];
        clean = clean && !std::isnan(x[i]);
        const auto count = static_cast<int32_t>(i + 1);
        if (count < 2) {
            out[i] = XaCompatMath::NaN;
        } else if (!clean) {
            out[i] = alone(0, i + 1);
        } else {
            counts[lanes] = count;
            meansX[lanes] = sumX / static_cast<double>(count);
            meansS[lanes] = sumS / static_cast<float>(count);
            if (++lanes == WindowLanes::Width) {
                flushLeading();
            }
        }
    }
    if (lanes > 0) {
        flushLeading();
    }
    if (x.size() <= k) {
        return;
    }
    // Full windows: the sequence side is the same in every one, so its mean, deviations and
    // sum of squares are formed once, exactly as each window forms them.
    const float meanS = sumS / static_cast<float>(window);
    std::vector<double> deviationsS(k);
    float squaresS = 0.0F;
    for (std::size_t j = 0; j < k; ++j) {
        const float ds = s[j] - meanS;
        deviationsS[j] = static_cast<double>(ds);
        squaresS += ds * ds;
    }
    // Windows without NaN in runs of consecutive rows.
    WindowLanes::NanFreeRuns(
        x, k,
        [&](std::size_t start, std::size_t end) {
            const auto lanes = static_cast<int32_t>(end - start);
            const double* first = x.data() + (start + 1 - k);
            WindowLanes::Sums(first, window, lanes, meansX, [](double v) { return v; });
            for (int32_t j = 0; j < lanes; ++j) {
                meansX[j] /= static_cast<double>(window);
            }
            SlidingWindowSums(first, deviationsS.data(), window, meansX, lanes, sxy, sxx);
            for (int32_t j = 0; j < lanes; ++j) {
                out[start + static_cast<std::size_t>(j)] = SequenceCorrelationFromSums(sxy[j], sxx[j], squaresS);
            }
        },
        [&](std::size_t i) { out[i] = alone(i + 1 - k, k); });
}

double XaTsCorrOperator::CorrelationLikeXaSequencePath(std::span<const double> xs, std::span<const double> ss)
{
    if (xs.size() != ss.size()) {
        throw Platform::ArgumentException("x/y window lengths must match.");
    }
    if (xs.size() < 2) {
        return XaCompatMath::NaN;
    }
    const double count = static_cast<double>(xs.size());
    const auto countSingle = static_cast<float>(xs.size());
    double sumX = 0.0;
    float sumS = 0.0F;
    for (std::size_t j = 0; j < xs.size(); ++j) {
        sumX += xs[j];
        sumS += static_cast<float>(ss[j]);
    }
    const double meanX = sumX / count;
    const float meanS = sumS / countSingle;
    double sxy = 0.0;
    double sxx = 0.0;
    float sss = 0.0F;
    for (std::size_t j = 0; j < xs.size(); ++j) {
        const double dx = xs[j] - meanX;
        const float ds = static_cast<float>(ss[j]) - meanS;
        sxy += static_cast<double>(ds) * dx;
        sxx += dx * dx;
        sss += ds * ds;
    }
    return SequenceCorrelationFromSums(sxy, sxx, sss);
}

double XaTsCorrOperator::SequenceCorrelationFromSums(double sxy, double sxx, float sss) noexcept
{
    const double rootX = std::sqrt(sxx);
    const float rootS = std::sqrt(sss);
    if (rootX == 0.0 || rootS == 0.0F) {
        return 0.0;
    }
    // Squares of x past the double range (values beyond about 1e150) leave no scale to
    // divide by, and subnormal ones (below about 1e-154) too few digits: no correlation
    // rather than a false 0 or a confidently wrong value.
    if (Platform::CorrelationMath::LeftNormalRange(sxx)) {
        return XaCompatMath::NaN;
    }
    // The single-precision root of the sequence's squares can carry a perfect correlation
    // past 1.
    return Platform::CorrelationMath::Bounded(sxy / (rootX * static_cast<double>(rootS)));
}

Core::FactorWindowSize XaTsCorrOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
