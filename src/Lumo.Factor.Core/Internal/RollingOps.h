#pragma once
// The window kernels of the time-series operators. Each reads one array (two for
// covariance and correlation) and returns a new array of the same length.
// Conventions: window N > 0 covers rows max(0, i - N + 1)..i, N = 0 is expanding,
// N < 0 is rejected (except by Ref and Delta, where it looks ahead); NaN is
// missing and skipped; infinities are ordinary values. The arithmetic order is
// part of the result: sums are plain or compensated exactly as written here.
#include <cstdint>
#include <span>

#include "Platform/SharedArray.h"

namespace Lumo::Factor::Core::Internal {

class RollingOps {
public:
    using Array = Platform::SharedArray<double>;
    using Values = std::span<const double>;

    // Running state of the sample variance (Welford).
    struct Moment2 {
        int64_t Count = 0;
        double Mean = 0.0;
        double M2 = 0.0;
    };

    RollingOps() = delete;

    // Shifts and differences.
    static Array Ref(Values values, int32_t window);
    static Array Delta(Values values, int32_t window);

    // Sums, counts and moments.
    static Array RollingSumMeanCore(Values values, int32_t window, bool mean);
    static Array Count(Values values, int32_t window);
    static Array RollingVarStdCore(Values values, int32_t window, bool std);
    static Array RollingSkewPandas(Values values, int32_t window);
    static Array RollingKurtPandas(Values values, int32_t window);
    static Array Cov(Values x, Values y, int32_t window);
    static Array Corr(Values x, Values y, int32_t window);

    // Order statistics, ranks and deviations.
    static Array RollingExtrema(Values values, int32_t window, bool isMax);
    static Array RollingIdxExtrema(Values values, int32_t window, bool isMax);
    static Array Quantile(Values values, int32_t window, double q);
    static Array Mad(Values values, int32_t window);
    static Array Rank(Values values, int32_t window);

    // Weighted and exponential means.
    static Array Wma(Values values, int32_t window);
    static Array Ema(Values values, double x);
    static Array EwmMean(Values values, double alpha);
    static Array ExpandingCustomEma(Values values);

    // Least squares of the values against time.
    static Array Slope(Values values, int32_t window);
    static Array Rsquare(Values values, int32_t window);
    static Array Resi(Values values, int32_t window);

    // Steps of the running variance.
    static void AddMoment2(Moment2& state, double x) noexcept;
    static void RemoveMoment2(Moment2& state, double x) noexcept;
    static double VarStdFromM2(const Moment2& state, bool std) noexcept;
    static double VarStdFromM2Rolling(Values values, int32_t window, std::size_t row, Moment2& state, bool std) noexcept;
    static bool IsConstantWindow(Values values, std::size_t start, std::size_t end) noexcept;
    static void RecomputeMoment2Window(Values values, std::size_t start, std::size_t end, Moment2& state) noexcept;

    // The compensated step of the skewness and kurtosis walks' power sums.
    static void KahanAdd(double& sum, double& compensation, double value) noexcept;

    // The two forms behind Cov and Corr.
    static Array RollingCov(Values x, Values y, int32_t window);
    static Array ExpandingCov(Values x, Values y);
    static Array RollingCorr(Values x, Values y, int32_t window);
    // RollingCorr's values written into out (x.size() of them), for a caller that owns the result array.
    static void RollingCorrInto(Values x, Values y, int32_t window, double* out);
    static Array ExpandingCorr(Values x, Values y);

    // The two forms behind Quantile and Rank, with the same results: a sorted
    // buffer of the window's values (what short rolling windows use) and an
    // order-statistic tree over the whole array (long and expanding windows).
    static Array QuantileBySortedWindow(Values values, int32_t window, double q);
    static Array QuantileByTree(Values values, int32_t window, double q);
    static Array RankBySortedWindow(Values values, int32_t window);
    static Array RankByTree(Values values, int32_t window);

    // The two forms behind Slope, Rsquare and Resi.
    static Array RollingSlope(Values values, int32_t window);
    static Array RollingRsquare(Values values, int32_t window);
    static Array RollingResi(Values values, int32_t window);
    static Array ExpandingSlope(Values values);
    static Array ExpandingRsquare(Values values);
    static Array ExpandingResi(Values values);
};

} // namespace Lumo::Factor::Core::Internal
