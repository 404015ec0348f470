// The window kernels of the compatibility set at 1,000,000 rows over windows of 5, 20, 250
// and 1000 rows. The compensated running kernels update one state as the window moves, so
// their time should not depend on the window (the exponential means have none at all); the
// moving orders grow with the logarithm of the window at most (the median absolute deviation
// with its square); the moments sum every window afresh, so theirs grows with the window.
// The *HalfZeros benchmarks time them on the random walk with half its rows 0 (TSSumIf's
// products under a condition that holds half the time), and the *FallingRuns ones on the
// input that makes them rebuild their state the most (values far beyond what remains in their
// window leaving it on most rows): bounded, whatever the window, but far above ordinary data.
// The running sums also run over every ordinary kind of series (OrdinarySeries) at windows from 2
// to 1000, where their precision rule never fires, and over hostile rows of every kind that
// makes it read or replay their windows (*Hostile).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaWindowMoments.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaWindowOrder.h"
#include "OrdinarySeries.h"
#include "WindowBenchSeries.h"

namespace {

using Lumo::Factor::Extension::Operators::XaCompatMath;
using Lumo::Factor::Extension::Operators::XaWindowMoments;
using Lumo::Factor::Extension::Operators::XaWindowOrder;

#define LUMO_XA_BENCH(name, call)                                                                         \
    void name(benchmark::State& state)                                                                    \
    {                                                                                                     \
        WindowBenchSeries::Run(state, [](const std::vector<double>& x, const std::vector<double>& y,      \
                                         int32_t window) {                                                \
            (void)y;                                                                                      \
            (void)window;                                                                                 \
            return call;                                                                                  \
        });                                                                                               \
    }                                                                                                     \
    BENCHMARK(name)->Arg(5)->Arg(20)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)

// 1,000,000 rows of runs of 36 values, each 2^27 below the one before (from 1.5 * 2^480, so
// that their squares stay within the double range), each run followed by as many zeros as the
// window has rows: every value of a run leaves a window that holds only smaller ones.
const std::vector<double>& FallingRuns(int32_t window)
{
    static std::map<int32_t, std::vector<double>> series;
    std::vector<double>& values = series[window];
    if (values.empty()) {
        values.reserve(WindowBenchSeries::Rows);
        while (values.size() < WindowBenchSeries::Rows) {
            for (int step = 0; step < 36 && values.size() < WindowBenchSeries::Rows; ++step) {
                values.push_back(std::ldexp(1.5, 480 - 27 * step));
            }
            for (int32_t zero = 0; zero < window && values.size() < WindowBenchSeries::Rows; ++zero) {
                values.push_back(0.0);
            }
        }
    }
    return values;
}

// The random walk with about half its rows set to 0: the products x * cond of TSSumIf under a
// condition that holds on half the rows.
const std::vector<double>& HalfZeros()
{
    static std::vector<double> values;
    if (values.empty()) {
        values = WindowBenchSeries::RandomWalk(0);
        std::mt19937_64 random(7);
        for (double& v : values) {
            v = (random() & 1) != 0 ? v : 0.0;
        }
    }
    return values;
}

// Row i of the hostile rows: the random walk cut into blocks of 1000 rows, each of one kind in
// turn: values each 2^27 times the next (beyond every window's loss ratio: every removal replays
// the window), values each 2^12 times the next (below every ratio: the residue replays every
// few rows), extremes of both signs between ordinary values (the sum cancels, the magnitude
// does not), a sentinel of 1e30 every 7 rows, zeros with a single value now and then, runs of
// values near the largest double (the sums overflow), and the walk itself.
const std::vector<double>& Hostile()
{
    static std::vector<double> values;
    if (values.empty()) {
        values = WindowBenchSeries::RandomWalk(0);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto offset = static_cast<int>(i % 1000);
            switch (i / 1000 % 7) {
            case 0:
                values[i] = std::ldexp(1.5, 1000 - 27 * (offset % 75));
                break;
            case 1:
                values[i] = std::ldexp(1.5, 1000 - 12 * (offset % 160));
                break;
            case 2:
                values[i] = offset % 4 == 0 ? 1e300 : (offset % 4 == 2 ? -1e300 : values[i]);
                break;
            case 3:
                values[i] = offset % 7 == 0 ? 1e30 : values[i];
                break;
            case 4:
                values[i] = offset % 37 == 0 ? values[i] : 0.0;
                break;
            case 5:
                values[i] = offset % 100 < 50 ? 1e307 : values[i];
                break;
            default:
                break;
            }
        }
    }
    return values;
}

// kernel over series(window) instead of the random walk.
#define LUMO_XA_SERIES_BENCH(name, series, call)                                                          \
    void name(benchmark::State& state)                                                                    \
    {                                                                                                     \
        const auto window = static_cast<int32_t>(state.range(0));                                         \
        const std::vector<double>& x = series;                                                            \
        for (auto _ : state) {                                                                            \
            auto result = call;                                                                           \
            benchmark::DoNotOptimize(result.data());                                                      \
        }                                                                                                 \
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *                                \
                                static_cast<int64_t>(WindowBenchSeries::Rows));                           \
    }                                                                                                     \
    BENCHMARK(name)->Arg(5)->Arg(20)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)

// kernel over the series of the benchmark's kind (x, and y of the same kind) at its window.
#define LUMO_XA_KIND_BENCH(name, call)                                                                    \
    void name(benchmark::State& state)                                                                    \
    {                                                                                                     \
        const std::vector<double>& x = OrdinarySeries::Of(static_cast<int>(state.range(0)), 0);                 \
        const std::vector<double>& y = OrdinarySeries::Of(static_cast<int>(state.range(0)), 1);              \
        const auto window = static_cast<int32_t>(state.range(1));                                         \
        (void)y;                                                                                          \
        for (auto _ : state) {                                                                            \
            auto result = call;                                                                           \
            benchmark::DoNotOptimize(result.data());                                                      \
        }                                                                                                 \
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *                                \
                                static_cast<int64_t>(OrdinarySeries::Rows));                                 \
    }                                                                                                     \
    BENCHMARK(name)->Apply(OrdinarySeries::KindsAndWindows)->Unit(benchmark::kMillisecond)

LUMO_XA_BENCH(RollingSumLikePandas, XaCompatMath::RollingSumLikePandas(x, window, 1));
LUMO_XA_BENCH(RollingMeanLikePandas, XaCompatMath::RollingMeanLikePandas(x, window, 1));
LUMO_XA_BENCH(RollingVarLikePandas, XaCompatMath::RollingVarLikePandas(x, window, 1, 1));
LUMO_XA_BENCH(RollingCovLikePandas, XaCompatMath::RollingCovLikePandas(x, y, window, 2, 1));
LUMO_XA_BENCH(RollingCorrLikePandas, XaCompatMath::RollingCorrLikePandas(x, y, window, 2, 1));
LUMO_XA_BENCH(RollingMeanSkipNaNPreserveInf, XaCompatMath::RollingMeanSkipNaNPreserveInf(x, window));
LUMO_XA_BENCH(EwmSpanAdjustTrue, XaCompatMath::EwmSpanAdjustTrue(x, window));
LUMO_XA_BENCH(RollingMedian, XaWindowOrder::RollingQuantile(x, window, 0.5));
LUMO_XA_BENCH(RollingMedianAbsoluteDeviation, XaWindowOrder::RollingMedianAbsoluteDeviation(x, window));
LUMO_XA_BENCH(RollingSkewBias, XaWindowMoments::RollingSkewBias(x, window));
LUMO_XA_BENCH(RollingKurtosisBias, XaWindowMoments::RollingKurtosisBias(x, window));
LUMO_XA_BENCH(RollingAverageRank, XaWindowOrder::RollingAverageRank(x, window));
LUMO_XA_BENCH(RollingMax, XaWindowOrder::RollingExtreme(x, window, true));
LUMO_XA_BENCH(RollingRowsSinceMax, XaWindowOrder::RollingRowsSinceExtreme(x, window, true));
LUMO_XA_SERIES_BENCH(RollingVarLikePandasHalfZeros, HalfZeros(), XaCompatMath::RollingVarLikePandas(x, window, 1, 1));
LUMO_XA_SERIES_BENCH(RollingSumSkipNaNPreserveInfHalfZeros, HalfZeros(),
                     XaCompatMath::RollingSumSkipNaNPreserveInf(x, window));
LUMO_XA_SERIES_BENCH(RollingVarLikePandasFallingRuns, FallingRuns(window),
                     XaCompatMath::RollingVarLikePandas(x, window, 1, 1));
LUMO_XA_SERIES_BENCH(RollingMeanSkipNaNPreserveInfFallingRuns, FallingRuns(window),
                     XaCompatMath::RollingMeanSkipNaNPreserveInf(x, window));

LUMO_XA_SERIES_BENCH(RollingSumLikePandasHostile, Hostile(), XaCompatMath::RollingSumLikePandas(x, window, 1));
LUMO_XA_SERIES_BENCH(RollingMeanLikePandasHostile, Hostile(), XaCompatMath::RollingMeanLikePandas(x, window, 1));
LUMO_XA_SERIES_BENCH(RollingVarLikePandasHostile, Hostile(), XaCompatMath::RollingVarLikePandas(x, window, 1, 1));
LUMO_XA_SERIES_BENCH(RollingCovLikePandasHostile, Hostile(),
                     XaCompatMath::RollingCovLikePandas(x, WindowBenchSeries::RandomWalk(1), window, 2, 1));
LUMO_XA_SERIES_BENCH(RollingSumSkipNaNPreserveInfHostile, Hostile(),
                     XaCompatMath::RollingSumSkipNaNPreserveInf(x, window));
LUMO_XA_SERIES_BENCH(RollingSumLikePandasFallingRuns, FallingRuns(window),
                     XaCompatMath::RollingSumLikePandas(x, window, 1));
LUMO_XA_KIND_BENCH(RollingSumLikePandasKinds, XaCompatMath::RollingSumLikePandas(x, window, 1));
LUMO_XA_KIND_BENCH(RollingMeanLikePandasKinds, XaCompatMath::RollingMeanLikePandas(x, window, 1));
LUMO_XA_KIND_BENCH(RollingVarLikePandasKinds, XaCompatMath::RollingVarLikePandas(x, window, 1, 1));
LUMO_XA_KIND_BENCH(RollingCovLikePandasKinds, XaCompatMath::RollingCovLikePandas(x, y, window, 2, 1));
LUMO_XA_KIND_BENCH(RollingCorrLikePandasKinds, XaCompatMath::RollingCorrLikePandas(x, y, window, 2, 1));
LUMO_XA_KIND_BENCH(RollingSumSkipNaNPreserveInfKinds, XaCompatMath::RollingSumSkipNaNPreserveInf(x, window));
LUMO_XA_KIND_BENCH(RollingMeanSkipNaNPreserveInfKinds, XaCompatMath::RollingMeanSkipNaNPreserveInf(x, window));

} // namespace

BENCHMARK_MAIN();
