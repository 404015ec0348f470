// The TA-Lib operators' cost over a direct TA-Lib call at 1,000,000 rows: the direct
// call runs TA-Lib into buffers it reuses; the operator also allocates its result
// arrays, lays the packed output onto its rows with NaN before them, and for
// multi-output functions goes through the shared-output cache, which keeps every
// output and hands each sibling a copy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Lumo.Factor.Core/FactorData.h"
#include "Lumo.Factor.Core/FactorEngine.h"
#include "Lumo.Factor.Core/FactorOperatorRegistry.h"
#include "Lumo.Factor.Extension/FactorExtensionRegistry.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibNative.h"
#include "Platform/SharedArray.h"

namespace {

using Lumo::Platform::SharedArray;
namespace Core = Lumo::Factor::Core;

constexpr int Rows = 1'000'000;

const SharedArray<double>& Close()
{
    static const SharedArray<double> close = [] {
        std::mt19937_64 random(42);
        std::normal_distribution<double> step(0.0, 0.01);
        std::vector<double> values(Rows);
        double level = 100.0;
        for (double& value : values) {
            level *= std::exp(step(random));
            value = level;
        }
        return SharedArray<double>::Copy(values);
    }();
    return close;
}

std::unique_ptr<double[]> Buffer()
{
    return std::make_unique_for_overwrite<double[]>(Rows);
}

void Direct(benchmark::State& state, int outputs, TA_RetCode (*call)(const double*, double*, double*, double*))
{
    const double* input = Close().data();
    // Buffers written once before timing: the computation alone, no page faults.
    std::unique_ptr<double[]> a = Buffer();
    std::unique_ptr<double[]> b = outputs > 1 ? Buffer() : nullptr;
    std::unique_ptr<double[]> c = outputs > 2 ? Buffer() : nullptr;
    call(input, a.get(), b.get(), c.get());
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(input, a.get(), b.get(), c.get()));
        benchmark::DoNotOptimize(a.get());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Rows);
}

// Every formula evaluated once per iteration on one instrument, as the engine would. A
// multi-output function is measured with all its sibling names: one alone would be served
// from the cache on later iterations, since the input column stays the same array.
void Operator(benchmark::State& state, const std::vector<std::string>& formulas)
{
    auto registry = std::make_shared<Core::FactorOperatorRegistry>();
    Lumo::Factor::Extension::FactorExtensionRegistry::RegisterDefaults(registry.get());
    Core::FactorEngine engine(registry);
    const auto data = std::make_shared<Core::FactorData>(Core::FactorData::FieldList{{"close", Close()}});
    std::vector<Core::CompiledFactorPtr> compiled;
    for (const std::string& formula : formulas) {
        compiled.push_back(engine.Compile(formula));
    }
    for (auto _ : state) {
        for (const auto& factor : compiled) {
            const Core::FactorValue value = factor->Evaluate(data);
            benchmark::DoNotOptimize(value.Values.data());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Rows);
}

int begin = 0;
int count = 0;

void DirectRsi(benchmark::State& state)
{
    Direct(state, 1, [](const double* in, double* a, double*, double*) {
        return TA_RSI(0, Rows - 1, in, 14, &begin, &count, a);
    });
}
void OperatorRsi(benchmark::State& state) { Operator(state, {"TSRsi($close, 14)"}); }

void DirectMacd(benchmark::State& state)
{
    Direct(state, 3, [](const double* in, double* a, double* b, double* c) {
        return TA_MACD(0, Rows - 1, in, 12, 26, 9, &begin, &count, a, b, c);
    });
}
void OperatorMacdSiblings(benchmark::State& state)
{
    Operator(state, {"TSMacd($close)", "TSMacdSig($close)", "TSMacdHist($close)"});
}

void DirectBbands(benchmark::State& state)
{
    Direct(state, 3, [](const double* in, double* a, double* b, double* c) {
        return TA_BBANDS(0, Rows - 1, in, 20, 2.0, 2.0, TA_MAType_SMA, &begin, &count, a, b, c);
    });
}
void OperatorBbandsSiblings(benchmark::State& state)
{
    Operator(state, {"TSBbUp($close, 20)", "TSBbMid($close, 20)", "TSBbLow($close, 20)"});
}

void DirectMama(benchmark::State& state)
{
    Direct(state, 2, [](const double* in, double* a, double* b, double*) {
        return TA_MAMA(0, Rows - 1, in, 0.5, 0.05, &begin, &count, a, b);
    });
}
void OperatorMamaSiblings(benchmark::State& state) { Operator(state, {"TSMama($close)", "TSFama($close)"}); }

BENCHMARK(DirectRsi)->Unit(benchmark::kMillisecond);
BENCHMARK(OperatorRsi)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectMacd)->Unit(benchmark::kMillisecond);
BENCHMARK(OperatorMacdSiblings)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectBbands)->Unit(benchmark::kMillisecond);
BENCHMARK(OperatorBbandsSiblings)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectMama)->Unit(benchmark::kMillisecond);
BENCHMARK(OperatorMamaSiblings)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
