// The window kernels at 1,000,000 rows over windows of 5, 20, 250 and 1000 rows.
// Kernels updated as the window moves should take the same time for every window;
// Mad and WMA recompute each window by definition and grow with it. The running kernels
// also run on the inputs that make them repair their state most often, beside the random walk.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "Lumo.Factor.Core/Internal/RollingOps.h"
#include "OrdinarySeries.h"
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

// Inputs that make the skewness and kurtosis walks centre their sums most often, 1,000,000 rows;
// the arguments are the kind and the window. 0 values near 1e-3 with an outlier of either sign
// (1e3 to about 1e12) every window length and a half, whose removal leaves the bulk far from the
// shift; 1 a chain of 45 values each 2^6 below the one before (from 2^240, either sign) at the
// start of every window length and 50 rows, then values near 1e-3: each of the chain's removals
// leaves sums 2^24 smaller; 2 a price near 10,000 with a sentinel of 1e8 every window length and one
// row; 3 steps: a level moved by 1e6 every 7 rows, values within 1e-6 of it; 4 NaN but for a
// clump of 4 values (spread 1e-3) every 7 rows, at a level moved by 1e3 from clump to clump.
const std::vector<double>& HostileMomentInput(int kind, int32_t window)
{
    static std::map<std::pair<int, int32_t>, std::vector<double>> inputs;
    std::vector<double>& values = inputs[{kind, window}];
    if (values.empty()) {
        std::mt19937_64 random(static_cast<uint64_t>(kind) + 11);
        std::normal_distribution<double> normal(0.0, 1.0);
        const auto span = static_cast<std::size_t>(window);
        const std::size_t period = span + 50;
        double level = 10000.0;
        values.resize(WindowBenchSeries::Rows);
        for (std::size_t i = 0; i < values.size(); ++i) {
            double sign = normal(random) > 0 ? 1.0 : -1.0;
            double small = 1e-3 * normal(random);
            switch (kind) {
            case 0:
                values[i] = i % (span + span / 2 + 1) == 0 ? sign * std::pow(10.0, 3.0 + 3.0 * std::fabs(normal(random)))
                                                           : small;
                break;
            case 1:
                values[i] = i % period < 45 ? sign * std::ldexp(1.0 + small, 240 - 6 * static_cast<int>(i % period)) : small;
                break;
            case 2:
                level += 10.0 * normal(random);
                values[i] = i % (span + 1) == 0 ? 1e8 : level;
                break;
            case 3:
                values[i] = 1e6 * static_cast<double>((i / 7) % 1000) + 1e-3 * small;
                break;
            default:
                values[i] = i % 7 < 4 ? 1e3 * static_cast<double>((i / 7) % 1000) + small
                                      : std::numeric_limits<double>::quiet_NaN();
                break;
            }
        }
    }
    return values;
}

#define LUMO_MOMENT_BENCH(name, call, input, kinds, windows)                                           \
    void name(benchmark::State& state)                                                                  \
    {                                                                                                   \
        const auto window = static_cast<int32_t>(state.range(1));                                      \
        const std::vector<double>& x = input;                                                           \
        for (auto _ : state) {                                                                          \
            auto result = call;                                                                         \
            benchmark::DoNotOptimize(result.data());                                                    \
        }                                                                                               \
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(x.size())); \
    }                                                                                                   \
    BENCHMARK(name)->ArgsProduct({kinds, windows})->Unit(benchmark::kMillisecond)

LUMO_MOMENT_BENCH(SkewPanel, RollingOps::RollingSkewPandas(x, window), OrdinarySeries::Of(static_cast<int>(state.range(0)), 0),
                  benchmark::CreateDenseRange(0, 6, 1), std::vector<int64_t>({2, 3, 5, 10, 20, 60, 250, 1000}));
LUMO_MOMENT_BENCH(KurtPanel, RollingOps::RollingKurtPandas(x, window), OrdinarySeries::Of(static_cast<int>(state.range(0)), 0),
                  benchmark::CreateDenseRange(0, 6, 1), std::vector<int64_t>({2, 3, 5, 10, 20, 60, 250, 1000}));
LUMO_MOMENT_BENCH(SkewHostile, RollingOps::RollingSkewPandas(x, window),
                  HostileMomentInput(static_cast<int>(state.range(0)), window), benchmark::CreateDenseRange(0, 4, 1),
                  std::vector<int64_t>({5, 20, 1000}));
LUMO_MOMENT_BENCH(KurtHostile, RollingOps::RollingKurtPandas(x, window),
                  HostileMomentInput(static_cast<int>(state.range(0)), window), benchmark::CreateDenseRange(0, 4, 1),
                  std::vector<int64_t>({5, 20, 1000}));

} // namespace

BENCHMARK_MAIN();
