// The window kernels at 1,000,000 rows over windows of 5, 20, 250 and 1000 rows.
// Kernels updated as the window moves should take the same time for every window;
// Mad and WMA recompute each window by definition and grow with it. The running kernels
// also run on the inputs that make them repair their state most often, beside the random walk.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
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
LUMO_ROLLING_BENCH(Var, RollingOps::RollingVarStdCore(x, window, false));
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

// 1,000,000 rows for a window: 0 the random walk; 1 zeros with a value leaving every window;
// 2 runs of 40 values each 2^27 below the one before, a window of zeros between two runs; 3 a
// run of the largest doubles two windows long (sums that overflow) among ones; 4 a value of
// 1e60 in each window, NaN around it, and 1e-60 once it has left (an emptied window whose
// next value cannot carry its residue); 5 the random walk's steps, values around 0 whose
// leaving square often outweighs the rest of a short window's, so that the second moments'
// test of a removal goes on to their spread.
const std::vector<double>& RepairInput(int kind, int32_t window)
{
    static std::map<std::pair<int, int32_t>, std::vector<double>> inputs;
    std::vector<double>& values = inputs[{kind, window}];
    if (values.empty()) {
        if (kind == 0) {
            values = WindowBenchSeries::RandomWalk(0);
            return values;
        }
        if (kind == 5) {
            const std::vector<double>& walk = WindowBenchSeries::RandomWalk(0);
            values.resize(walk.size());
            values[0] = std::numeric_limits<double>::quiet_NaN();
            for (std::size_t i = 1; i < walk.size(); ++i) {
                values[i] = walk[i] - walk[i - 1];
            }
            return values;
        }
        const auto span = static_cast<std::size_t>(window);
        values.resize(WindowBenchSeries::Rows);
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::size_t step = i % (2 * span);
            std::size_t gap = i % (span + 3);
            switch (kind) {
            case 1:
                values[i] = i % span == 0 ? 1.0 : 0.0;
                break;
            case 2:
                values[i] = step < 40 ? std::ldexp(1.0, 200 - 27 * static_cast<int>(step)) : 0.0;
                break;
            case 3:
                values[i] = (i / span) % 4 < 2 ? 1.0 : (i % 2 == 0 ? 1.0 : -1.0) * std::numeric_limits<double>::max();
                break;
            default:
                values[i] = gap == 0 ? 1e60 : (gap == span + 2 ? 1e-60 : std::numeric_limits<double>::quiet_NaN());
                break;
            }
        }
    }
    return values;
}

#define LUMO_REPAIR_BENCH(name, call)                                                                   \
    void name##Repairs(benchmark::State& state)                                                         \
    {                                                                                                   \
        const auto window = static_cast<int32_t>(state.range(1));                                      \
        const std::vector<double>& x = RepairInput(static_cast<int>(state.range(0)), window);          \
        const std::vector<double>& y = WindowBenchSeries::RandomWalk(1);                               \
        (void)y;                                                                                        \
        for (auto _ : state) {                                                                          \
            auto result = call;                                                                         \
            benchmark::DoNotOptimize(result.data());                                                    \
        }                                                                                               \
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(x.size())); \
    }                                                                                                   \
    BENCHMARK(name##Repairs)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {5, 20, 1000}})->Unit(benchmark::kMillisecond)

LUMO_REPAIR_BENCH(Sum, RollingOps::RollingSumMeanCore(x, window, false));
LUMO_REPAIR_BENCH(Std, RollingOps::RollingVarStdCore(x, window, true));
LUMO_REPAIR_BENCH(Kurt, RollingOps::RollingKurtPandas(x, window));
LUMO_REPAIR_BENCH(Corr, RollingOps::Corr(x, y, window));
LUMO_REPAIR_BENCH(Slope, RollingOps::Slope(x, window));

} // namespace

BENCHMARK_MAIN();
