// The running-sum kernels on the kinds of data a panel holds, at windows from 2 to 1000: what the
// precision rule costs where it has nothing to repair. 1,000,000 rows a series; the arguments
// are the series kind and the window. The kinds:
//   0 returns, normal (sd 0.01)          1 returns, Student's t with 3 degrees of freedom
//   2 prices, a random walk at 10,000    3 volumes, integers (lognormal, median 1,000)
//   4 volumes, fractional (the same)     5 0/1 signals (one row in 5 is 1)
//   6 signs, +1 and -1
// Pair kernels take a second series of the same kind (another seed). Built against the source
// tree of any commit, this file times two builds alike (bench/compare_builds.py).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "Lumo.Factor.Core/Internal/RollingOps.h"

namespace {

using Lumo::Factor::Core::Internal::RollingOps;

constexpr std::size_t Rows = 1'000'000;

const std::vector<double>& Series(int kind, int seed)
{
    static std::map<std::pair<int, int>, std::vector<double>> cache;
    std::vector<double>& values = cache[{kind, seed}];
    if (!values.empty()) {
        return values;
    }
    std::mt19937_64 random(static_cast<uint64_t>(1000 * kind + seed + 7));
    std::normal_distribution<double> normal(0.0, 1.0);
    std::student_t_distribution<double> heavy(3.0);
    std::lognormal_distribution<double> volume(std::log(1000.0), 1.0);
    std::bernoulli_distribution signal(0.2);
    values.resize(Rows);
    double level = 10000.0;
    for (double& v : values) {
        switch (kind) {
        case 0:
            v = 0.01 * normal(random);
            break;
        case 1:
            v = 0.01 * heavy(random);
            break;
        case 2:
            level += 10.0 * normal(random);
            v = level;
            break;
        case 3:
            v = std::round(volume(random));
            break;
        case 4:
            v = volume(random);
            break;
        case 5:
            v = signal(random) ? 1.0 : 0.0;
            break;
        default:
            v = signal(random) == (normal(random) > 0) ? 1.0 : -1.0;
            break;
        }
    }
    return values;
}

template <class Kernel>
void Run(benchmark::State& state, Kernel kernel)
{
    const auto kind = static_cast<int>(state.range(0));
    const auto window = static_cast<int32_t>(state.range(1));
    const std::vector<double>& x = Series(kind, 0);
    const std::vector<double>& y = Series(kind, 1);
    for (auto _ : state) {
        auto result = kernel(x, y, window);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Rows));
}

#define LUMO_ORDINARY_BENCH(name, call)                                                                 \
    void name(benchmark::State& state)                                                                  \
    {                                                                                                   \
        Run(state, [](const std::vector<double>& x, const std::vector<double>& y, int32_t window) {     \
            (void)y;                                                                                    \
            return call;                                                                                \
        });                                                                                             \
    }                                                                                                   \
    BENCHMARK(name)                                                                                     \
        ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {2, 3, 5, 10, 20, 60, 250, 1000}})                        \
        ->Unit(benchmark::kMillisecond)

LUMO_ORDINARY_BENCH(Sum, RollingOps::RollingSumMeanCore(x, window, false));
LUMO_ORDINARY_BENCH(Mean, RollingOps::RollingSumMeanCore(x, window, true));
LUMO_ORDINARY_BENCH(Std, RollingOps::RollingVarStdCore(x, window, true));
LUMO_ORDINARY_BENCH(Var, RollingOps::RollingVarStdCore(x, window, false));
LUMO_ORDINARY_BENCH(Skew, RollingOps::RollingSkewPandas(x, window));
LUMO_ORDINARY_BENCH(Kurt, RollingOps::RollingKurtPandas(x, window));
LUMO_ORDINARY_BENCH(Cov, RollingOps::Cov(x, y, window));
LUMO_ORDINARY_BENCH(Corr, RollingOps::Corr(x, y, window));
LUMO_ORDINARY_BENCH(Slope, RollingOps::Slope(x, window));
LUMO_ORDINARY_BENCH(Rsquare, RollingOps::Rsquare(x, window));
LUMO_ORDINARY_BENCH(Resi, RollingOps::Resi(x, window));

} // namespace

BENCHMARK_MAIN();
