// The running second moments (Cov, Corr, Slope, Rsquare, Resi, Std, Var) and the skewness and
// kurtosis walks (Skew, Kurt) at 1,000,000 rows on the kinds of series they meet, at windows of 2
// to 1000 rows: what their precision rule costs where it finds nothing. The first argument is the
// kind of series, the second the window. Kinds: 0 returns of a normal law (sd 0.01); 1 returns of
// Student's t with 3 degrees of freedom (scale 0.01); 2 prices, a random walk of 1% steps near
// level 10,000, in cents; 3 volumes, heavy-tailed positive integers; 4 the same volumes divided by
// 7 (not integers); 5 0/1 indicators; 6 signs of +-1. The pair kernels take two independent series
// of the kind. Without NaN: the walks' common path. The hostile kinds, at windows of 5, 20 and
// 1000, make the rule fire as often as it can: 7 runs of 40 values each 2^-27 times the one before,
// a window of zeros between two runs; 8 returns with +-1e100 on every other row; 9 returns with a
// sentinel of 1e12 every 7 rows; 10 values near 1e-300 whose squares underflow, with 1e-200 every 7
// rows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "Lumo.Factor.Core/Internal/RollingOps.h"

namespace {

using Lumo::Factor::Core::Internal::RollingOps;

constexpr std::size_t Rows = 1'000'000;

std::vector<double> MakeSeries(int kind, int seed)
{
    std::mt19937_64 random(static_cast<uint64_t>(1000 * kind + seed) + 7);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::student_t_distribution<double> student(3.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> values(Rows);
    double logLevel = 0.0;
    for (double& v : values) {
        switch (kind) {
        case 0:
            v = 0.01 * normal(random);
            break;
        case 1:
            v = 0.01 * student(random);
            break;
        case 2:
            // The log of the level reverts to 0 (a spread of about 0.22), so that it stays near
            // 10,000 over the whole series.
            logLevel = 0.999 * logLevel + 0.01 * normal(random);
            v = std::round(10000.0 * std::exp(logLevel) * 100.0) / 100.0;
            break;
        case 3:
        case 4: {
            // Pareto tail of index 1.5 above 1,000 shares.
            const double shares = std::round(1000.0 * std::pow(1.0 - uniform(random), -1.0 / 1.5));
            v = kind == 3 ? shares : shares / 7.0;
            break;
        }
        case 5:
            v = uniform(random) < 0.3 ? 1.0 : 0.0;
            break;
        case 6:
            v = uniform(random) < 0.5 ? 1.0 : -1.0;
            break;
        default:
            v = kind == 10 ? 1e-300 * normal(random) : 0.01 * normal(random);
            break;
        }
    }
    return values;
}

std::vector<double> MakeHostile(int kind, int seed, int32_t window)
{
    std::vector<double> values = MakeSeries(kind, seed);
    const auto span = static_cast<std::size_t>(window);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t step = i % (2 * span + 40);
        switch (kind) {
        case 7:
            values[i] = step < 40 ? std::ldexp(1.0, 200 - 27 * static_cast<int>(step)) : 0.0;
            break;
        case 8:
            values[i] = i % 2 == 0 ? (i % 4 == 0 ? 1e100 : -1e100) : values[i];
            break;
        case 9:
            values[i] = i % 7 == 0 ? 1e12 : values[i];
            break;
        default:
            values[i] = i % 7 == 0 ? 1e-200 : values[i];
            break;
        }
    }
    return values;
}

const std::vector<double>& Series(int kind, int seed, int32_t window)
{
    static std::map<std::tuple<int, int, int32_t>, std::vector<double>> series;
    const bool hostile = kind >= 7;
    std::vector<double>& values = series[{kind, seed, hostile ? window : 0}];
    if (values.empty()) {
        values = hostile ? MakeHostile(kind, seed, window) : MakeSeries(kind, seed);
    }
    return values;
}

template <class Kernel>
void Run(benchmark::State& state, Kernel kernel)
{
    const auto window = static_cast<int32_t>(state.range(1));
    const std::vector<double>& x = Series(static_cast<int>(state.range(0)), 0, window);
    const std::vector<double>& y = Series(static_cast<int>(state.range(0)), 1, window);
    for (auto _ : state) {
        auto result = kernel(x, y, window);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Rows));
}

#define LUMO_SECOND_MOMENT_BENCH(name, call)                                                                  \
    void name(benchmark::State& state)                                                                        \
    {                                                                                                         \
        Run(state, [](const std::vector<double>& x, const std::vector<double>& y, int32_t window) {           \
            (void)y;                                                                                          \
            return call;                                                                                      \
        });                                                                                                   \
    }                                                                                                         \
    BENCHMARK(name)                                                                                           \
        ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {2, 3, 5, 10, 20, 60, 250, 1000}})                               \
        ->ArgsProduct({{7, 8, 9, 10}, {5, 20, 1000}})                                                          \
        ->ArgNames({"kind", "window"})                                                                        \
        ->Unit(benchmark::kMillisecond)

LUMO_SECOND_MOMENT_BENCH(Cov, RollingOps::Cov(x, y, window));
LUMO_SECOND_MOMENT_BENCH(Corr, RollingOps::Corr(x, y, window));
LUMO_SECOND_MOMENT_BENCH(Slope, RollingOps::Slope(x, window));
LUMO_SECOND_MOMENT_BENCH(Rsquare, RollingOps::Rsquare(x, window));
LUMO_SECOND_MOMENT_BENCH(Resi, RollingOps::Resi(x, window));
LUMO_SECOND_MOMENT_BENCH(Std, RollingOps::RollingVarStdCore(x, window, true));
LUMO_SECOND_MOMENT_BENCH(Var, RollingOps::RollingVarStdCore(x, window, false));
LUMO_SECOND_MOMENT_BENCH(Skew, RollingOps::RollingSkewPandas(x, window));
LUMO_SECOND_MOMENT_BENCH(Kurt, RollingOps::RollingKurtPandas(x, window));

} // namespace

BENCHMARK_MAIN();
