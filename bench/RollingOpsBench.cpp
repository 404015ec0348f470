// The window kernels at 1,000,000 rows over windows of 5, 20, 250 and 1000 rows.
// Kernels updated as the window moves should take the same time for every window;
// Mad and WMA recompute each window by definition and grow with it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Lumo.Factor.Core/Internal/RollingOps.h"
#include "WindowBenchSeries.h"

namespace {

using Lumo::Factor::Core::Internal::RollingOps;

#define LUMO_ROLLING_BENCH(name, call)                                                                    \
    void name(benchmark::State& state)                                                                    \
    {                                                                                                     \
        WindowBenchSeries::Run(state, [](const std::vector<double>& x, const std::vector<double>& y,      \
                                         int32_t window) {                                                \
            (void)y;                                                                                      \
            return call;                                                                                  \
        });                                                                                               \
    }                                                                                                     \
    BENCHMARK(name)->Arg(5)->Arg(20)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)

LUMO_ROLLING_BENCH(Ref, RollingOps::Ref(x, window));
LUMO_ROLLING_BENCH(Delta, RollingOps::Delta(x, window));
LUMO_ROLLING_BENCH(Sum, RollingOps::RollingSumMeanCore(x, window, false));
LUMO_ROLLING_BENCH(Mean, RollingOps::RollingSumMeanCore(x, window, true));
LUMO_ROLLING_BENCH(Count, RollingOps::Count(x, window));
LUMO_ROLLING_BENCH(Std, RollingOps::RollingVarStdCore(x, window, true));
LUMO_ROLLING_BENCH(Skew, RollingOps::RollingSkewPandas(x, window));
LUMO_ROLLING_BENCH(Kurt, RollingOps::RollingKurtPandas(x, window));
LUMO_ROLLING_BENCH(Cov, RollingOps::Cov(x, y, window));
LUMO_ROLLING_BENCH(Corr, RollingOps::Corr(x, y, window));
LUMO_ROLLING_BENCH(Max, RollingOps::RollingExtrema(x, window, true));
LUMO_ROLLING_BENCH(IdxMin, RollingOps::RollingIdxExtrema(x, window, false));
LUMO_ROLLING_BENCH(Median, RollingOps::Quantile(x, window, 0.5));
LUMO_ROLLING_BENCH(Rank, RollingOps::Rank(x, window));
LUMO_ROLLING_BENCH(EmaSpan, RollingOps::Ema(x, static_cast<double>(window)));
LUMO_ROLLING_BENCH(Slope, RollingOps::Slope(x, window));
LUMO_ROLLING_BENCH(Rsquare, RollingOps::Rsquare(x, window));
LUMO_ROLLING_BENCH(Resi, RollingOps::Resi(x, window));
LUMO_ROLLING_BENCH(Mad, RollingOps::Mad(x, window));
LUMO_ROLLING_BENCH(Wma, RollingOps::Wma(x, window));

} // namespace

BENCHMARK_MAIN();
