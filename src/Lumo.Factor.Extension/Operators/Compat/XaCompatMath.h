#pragma once
// The numeric kernels of the compatibility operators. Their names say which
// library's conventions they reproduce (pandas' rolling and ewm windows, numpy's
// argmax and least squares); every rounding step that matters is fixed here, so
// the results are the same on every machine. The kernels never write into the
// arrays they are given and keep no state between calls; only QuantileLinear
// (sorts the caller's scratch) and PreparePairwiseRollingInputs (fills the
// caller's spans) write into what they receive.
#include "Lumo.Factor.Core/FactorSeries.h"
#include "Platform/InterpolationMath.h"
#include "Platform/SharedArray.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>

namespace Lumo::Factor::Extension::Operators {

class XaCompatMath final {
public:
    XaCompatMath() = delete;

    using Array = Platform::SharedArray<double>;
    using Values = std::span<const double>;

    // Every NaN a kernel writes has this one bit pattern.
    static constexpr double NaN = std::bit_cast<double>(0xFFF8000000000000ULL);

    // Running state of the rolling sum. Additions and removals keep separate
    // compensations; the equal-run length counts consecutive equal additions.
    struct SumState {
        int64_t Count = 0;
        double Sum = 0.0;
        double AddCompensation = 0.0;
        double RemoveCompensation = 0.0;
        int64_t EqualRun = 0;
        double Previous = 0.0;
    };

    // The sum state plus the number of values with the sign bit set.
    struct MeanState : SumState {
        int64_t Negatives = 0;
    };

    // Welford's running moments with compensated mean updates; the count is a double.
    struct VarState {
        double Count = 0.0;
        double Mean = 0.0;
        double SumSquaredDeviations = 0.0;
        double AddCompensation = 0.0;
        double RemoveCompensation = 0.0;
        int64_t EqualRun = 0;
        double Previous = 0.0;
    };

    // Sum of the finite values and counts of the valid values and of each infinity.
    struct RawWindowState {
        double Sum = 0.0;
        int32_t ValidCount = 0;
        int32_t PosInfCount = 0;
        int32_t NegInfCount = 0;
    };

    struct SlopeIntercept {
        double Slope;
        double Intercept;
    };

    // NaN for NaN and both infinities, else the value.
    static double NormalizeRollingValue(double value) noexcept;
    // NaN for NaN, 0 for a negative value, else the square root.
    static double SqrtLikePandas(double value) noexcept;
    static Array StdFromVarianceLikePandas(Values variances);
    // n values of the series (ToDoubleArray), each through NormalizeRollingValue.
    static Array MaterializeNormalizedRollingSeries(const Core::FactorSeries& series, int32_t n);
    // True with k when the values are 1, 2, ..., k (k >= 2, within 1e-12) followed only by NaN.
    static bool TryDetectStaticSequence(Values values, int32_t& length) noexcept;
    // Plain mean of the valid values; NaN without one.
    static double MeanOmitNaN(Values values) noexcept;

    // The running kernels (these three, and the skip-NaN windows below) build their state
    // afresh from a window's rows where the values that left it since it was last built took
    // the state's precision with them (Platform::RunningSumPrecision), for any value; on other
    // rows they keep their arithmetic, pandas' to the bit for sum and mean.
    static Array RollingMeanLikePandas(Values values, int32_t window, int32_t minimumCount);
    static Array RollingSumLikePandas(Values values, int32_t window, int32_t minimumCount);
    static Array RollingVarLikePandas(Values values, int32_t window, int32_t minimumCount, int32_t ddof);
    // ArgumentException "x/y lengths must match." for different lengths.
    static Array RollingCovLikePandas(Values x, Values y, int32_t window, int32_t minimumCount, int32_t ddof);
    // Covariance / sqrt(varX * varY) within [-1, 1]; NaN where either variance is 0 or the product negative.
    static Array RollingCorrLikePandas(Values x, Values y, int32_t window, int32_t minimumCount, int32_t ddof);
    // Normalised x and y with a pair dropped from both sides when either is NaN, their
    // products, and a mask of 1.0 for a kept pair (0 otherwise). Spans of x's length.
    static void PreparePairwiseRollingInputs(Values x, Values y, std::span<double> xOut, std::span<double> yOut,
                                             std::span<double> xyOut, std::span<double> mask) noexcept;

    static void AddSum(double value, SumState& state) noexcept;
    static void RemoveSum(double value, SumState& state) noexcept;
    static double CalcSum(int32_t minimumCount, const SumState& state) noexcept;
    static void AddMean(double value, MeanState& state) noexcept;
    static void RemoveMean(double value, MeanState& state) noexcept;
    static double CalcMean(int32_t minimumCount, const MeanState& state) noexcept;
    static void AddVar(double value, VarState& state) noexcept;
    static void RemoveVar(double value, VarState& state) noexcept;
    static double CalcVar(int32_t minimumCount, int32_t ddof, const VarState& state) noexcept;

    // Adjusted exponential mean that lets missing rows decay the old weight.
    // ArgumentOutOfRangeException "alpha" unless 0 < alpha <= 1.
    static Array EwmAdjustTrue(Values values, double alpha);
    // alpha = 2 / (span + 1); ArgumentOutOfRangeException "span" for span <= 0.
    static Array EwmSpanAdjustTrue(Values values, int32_t span);

    // Window sum / mean of the valid values with infinities kept (NaN when both signs meet).
    // ArgumentOutOfRangeException "window" for window < 1.
    static Array RollingSumSkipNaNPreserveInf(Values values, int32_t window);
    static Array RollingMeanSkipNaNPreserveInf(Values values, int32_t window);
    static void AddRawWindowValue(double value, RawWindowState& state) noexcept;
    static void RemoveRawWindowValue(double value, RawWindowState& state) noexcept;
    static double CalcRawWindowSum(const RawWindowState& state) noexcept;
    static double CalcRawWindowMean(const RawWindowState& state) noexcept;

    // Index of the first NaN, else of the first largest (smallest) value. Non-empty span.
    static int32_t ArgMaxLikeNumpy(Values values) noexcept;
    static int32_t ArgMinLikeNumpy(Values values) noexcept;

    // Moments of the valid values: divisor n - 1, and the biased skewness and excess kurtosis.
    static double SampleStd(Values values) noexcept;
    static double SkewBias(Values values) noexcept;
    static double KurtosisBias(Values values) noexcept;
    // The last step of SkewBias (KurtosisBias) from its sums over count valid values: the sum
    // of their magnitudes and of the squares and cubes (fourth powers) of their deviations
    // from the mean. NaN when the spread is lost in the rounding of the magnitude.
    static double SkewBiasOfSums(double count, double absSum, double squares, double cubes) noexcept;
    static double KurtosisBiasOfSums(double count, double absSum, double squares, double fourths) noexcept;
    // A second moment above this passes the spread test of every window of fewer than 2^31
    // values none larger than largestMagnitude, whatever their magnitude sum: the two
    // functions above then give the same result with an absSum of 0.
    static double SpreadTestBound(double largestMagnitude) noexcept;

    // Linear-interpolation quantile of the first count entries, which it sorts in place
    // (ascending, -0 before +0).
    static double QuantileLinear(std::span<double> buffer, int32_t count, double q);
    // The same quantile of count values already in ascending order, kth(k) giving the k-th
    // smallest: for callers that keep their window sorted as it moves.
    template <class Kth>
    static double QuantileLinearOfSorted(int64_t count, double q, Kth kth)
    {
        if (count <= 0) {
            return NaN;
        }
        return Platform::InterpolationMath::LinearQuantile(count, q, kth);
    }

    // Least-squares line y = slope * x + intercept with NaN read as 0; the minimum-norm
    // solution when x is constant. ArgumentException "x/y window lengths must match.".
    static SlopeIntercept OlsSlopeInterceptLikeNumpy(Values y, Values x);
};

} // namespace Lumo::Factor::Extension::Operators
