// Sum and Mean on the kinds of data a panel holds (OrdinarySeries), at windows from 2 to 1000:
// what the precision rule costs where it has nothing to repair. The arguments are the series kind
// and the window. Built against the source tree of any commit, this file times two builds alike
// (bench/compare_builds.py). The other running kernels have theirs: SkewPanel and KurtPanel in
// RollingOpsBench, SecondMomentsBench, and the extension sets' benchmarks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Lumo.Factor.Core/Internal/RollingOps.h"
#include "OrdinarySeries.h"

namespace {

using Lumo::Factor::Core::Internal::RollingOps;

template <class Kernel>
void Run(benchmark::State& state, Kernel kernel)
{
    const auto kind = static_cast<int>(state.range(0));
    const auto window = static_cast<int32_t>(state.range(1));
    const std::vector<double>& x = OrdinarySeries::Of(kind, 0);
    for (auto _ : state) {
        auto result = kernel(x, window);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(OrdinarySeries::Rows));
}

#define LUMO_ORDINARY_BENCH(name, call)                                                                 \
    void name(benchmark::State& state)                                                                  \
    {                                                                                                   \
        Run(state, [](const std::vector<double>& x, int32_t window) { return call; });                  \
    }                                                                                                   \
    BENCHMARK(name)->Apply(OrdinarySeries::KindsAndWindows)->Unit(benchmark::kMillisecond)

LUMO_ORDINARY_BENCH(Sum, RollingOps::RollingSumMeanCore(x, window, false));
LUMO_ORDINARY_BENCH(Mean, RollingOps::RollingSumMeanCore(x, window, true));

} // namespace

BENCHMARK_MAIN();
