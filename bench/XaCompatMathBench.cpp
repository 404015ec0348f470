// The window kernels of the compatibility set at 1,000,000 rows over windows of 5, 20, 250
// and 1000 rows. The compensated running kernels update one state as the window moves, so
// their time should not depend on the window (the exponential means have none at all); the
// moving orders grow with the logarithm of the window at most.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "Lumo.Factor.Extension/Operators/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/XaWindowOrder.h"

namespace {

using Lumo::Factor::Extension::Operators::XaCompatMath;
using Lumo::Factor::Extension::Operators::XaWindowOrder;

constexpr std::size_t Rows = 1'000'000;

// Random walk with a NaN every ~50 rows, the same for every run.
const std::vector<double>& Series(int seed)
{
    static std::vector<double> series[2];
    std::vector<double>& values = series[seed];
    if (values.empty()) {
        std::mt19937_64 random(static_cast<uint64_t>(seed) + 42);
        std::normal_distribution<double> step(0.0, 1.0);
        std::uniform_int_distribution<int> gap(0, 49);
        double level = 100.0;
        values.reserve(Rows);
        for (std::size_t i = 0; i < Rows; ++i) {
            level += step(random);
            values.push_back(gap(random) == 0 ? std::numeric_limits<double>::quiet_NaN() : level);
        }
    }
    return values;
}

template <class Kernel>
void Run(benchmark::State& state, Kernel kernel)
{
    const std::vector<double>& x = Series(0);
    const std::vector<double>& y = Series(1);
    const auto window = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        XaCompatMath::Array result = kernel(x, y, window);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Rows));
}

#define LUMO_XA_BENCH(name, call)                                                                         \
    void name(benchmark::State& state)                                                                    \
    {                                                                                                     \
        Run(state, [](const std::vector<double>& x, const std::vector<double>& y, int32_t window) {       \
            (void)y;                                                                                      \
            (void)window;                                                                                 \
            return call;                                                                                  \
        });                                                                                               \
    }                                                                                                     \
    BENCHMARK(name)->Arg(5)->Arg(20)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)

LUMO_XA_BENCH(RollingSumLikePandas, XaCompatMath::RollingSumLikePandas(x, window, 1));
LUMO_XA_BENCH(RollingMeanLikePandas, XaCompatMath::RollingMeanLikePandas(x, window, 1));
LUMO_XA_BENCH(RollingVarLikePandas, XaCompatMath::RollingVarLikePandas(x, window, 1, 1));
LUMO_XA_BENCH(RollingCovLikePandas, XaCompatMath::RollingCovLikePandas(x, y, window, 2, 1));
LUMO_XA_BENCH(RollingCorrLikePandas, XaCompatMath::RollingCorrLikePandas(x, y, window, 2, 1));
LUMO_XA_BENCH(RollingMeanSkipNaNPreserveInf, XaCompatMath::RollingMeanSkipNaNPreserveInf(x, window));
LUMO_XA_BENCH(EwmSpanAdjustTrue, XaCompatMath::EwmSpanAdjustTrue(x, window));
LUMO_XA_BENCH(RollingMedian, XaWindowOrder::RollingQuantile(x, window, 0.5));
LUMO_XA_BENCH(RollingAverageRank, XaWindowOrder::RollingAverageRank(x, window));
LUMO_XA_BENCH(RollingMax, XaWindowOrder::RollingExtreme(x, window, true));
LUMO_XA_BENCH(RollingRowsSinceMax, XaWindowOrder::RollingRowsSinceExtreme(x, window, true));

} // namespace

BENCHMARK_MAIN();
