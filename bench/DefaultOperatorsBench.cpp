// The rolling and smoothing operators of the default extension set at 1,000,000 rows over
// windows of 5, 20, 250 and 1000 rows, called as the engine calls them (argument series in,
// a new result array out). Operators that slide running state should take the same time
// for every window; those whose defined arithmetic sums each window afresh grow with it. The
// running means also run over every ordinary kind of series (OrdinarySeries) at windows from 2 to
// 1000, and over hostile rows that make them rebuild their sums.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "Lumo.Factor.Core/FactorData.h"
#include "Lumo.Factor.Extension/Operators/Default/AutoCorrOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/BiasOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/Deriv2Operator.h"
#include "Lumo.Factor.Extension/Operators/Default/DoubleSmaOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/IvOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/KdjJOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/MarOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/ModeOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/QuantileDiffOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/RollingArgMaxOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/RollingGapOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/SnrOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/TsRankSubOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/UltimateSmoothOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/VwapOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/XyRsquareOperator.h"
#include "OrdinarySeries.h"

namespace {

namespace Ops = Lumo::Factor::Extension::Operators;
using Lumo::Factor::Core::FactorData;
using Lumo::Factor::Core::FactorSeries;
using Lumo::Platform::SharedArray;

constexpr std::size_t Rows = 1'000'000;

// Row i of h: x cut into blocks of 1000 rows, each of one hostile kind in turn: values each
// 2^27 times the next (every removal loses a running sum's precision), runs of values near the
// largest double, runs of NaN, zeros with a single value now and then, and x itself.
double Hostile(std::size_t i, double x)
{
    const std::size_t offset = i % 1000;
    switch (i / 1000 % 5) {
    case 0:
        return std::ldexp(1.5, 1000 - 27 * static_cast<int>(offset % 75));
    case 1:
        return offset % 100 < 50 ? 1e307 : x;
    case 2:
        return offset % 100 < 50 ? std::nan("") : x;
    case 3:
        return offset % 37 == 0 ? x : 0.0;
    default:
        return x;
    }
}

// Two random walks in cents (ties occur) and a positive volume; no NaN, so every window is computed.
// h holds the hostile rows above, for what the repairs of running sums cost.
const std::shared_ptr<const FactorData>& Data()
{
    static const std::shared_ptr<const FactorData> data = [] {
        std::mt19937_64 random(42);
        std::normal_distribution<double> step(0.0, 1.0);
        std::uniform_real_distribution<double> volume(100.0, 10000.0);
        std::vector<double> x(Rows);
        std::vector<double> y(Rows);
        std::vector<double> v(Rows);
        std::vector<double> h(Rows);
        double a = 100.0;
        double b = 50.0;
        for (std::size_t i = 0; i < Rows; ++i) {
            a += step(random);
            b += step(random);
            x[i] = std::round(a * 100.0) / 100.0;
            y[i] = std::round(b * 100.0) / 100.0;
            v[i] = volume(random);
            h[i] = Hostile(i, x[i]);
        }
        return std::make_shared<const FactorData>(FactorData::FieldList{{"x", SharedArray<double>::Copy(x)},
                                                                        {"y", SharedArray<double>::Copy(y)},
                                                                        {"v", SharedArray<double>::Copy(v)},
                                                                        {"h", SharedArray<double>::Copy(h)}});
    }();
    return data;
}

template <class Make>
void Run(benchmark::State& state, int arguments, Make make, const char* first = "x")
{
    const std::shared_ptr<const FactorData>& shared = Data();
    const FactorData& data = *shared;
    const int32_t window = static_cast<int32_t>(state.range(0));
    const auto op = make(window);
    const FactorSeries x = FactorSeries::From(data.GetField(first));
    const FactorSeries second = FactorSeries::From(data.GetField(arguments == 3 ? "y" : "x"));
    const FactorSeries constant = FactorSeries::Scalar(static_cast<double>(window), data.Length());
    std::vector<FactorSeries> args{x};
    if (arguments == 3) {
        args.push_back(second);
    }
    args.push_back(constant);
    for (auto _ : state) {
        const FactorSeries result = op->Evaluate({shared, nullptr}, args);
        benchmark::DoNotOptimize(result.Doubles().data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Rows));
}

#define LUMO_OPERATOR_BENCH(name, arguments, make)                                                    \
    void name(benchmark::State& state)                                                                \
    {                                                                                                 \
        Run(state, arguments, [](int32_t w) { return make; });                                        \
    }                                                                                                 \
    BENCHMARK(name)->Arg(5)->Arg(20)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)

// The first argument from the hostile rows.
#define LUMO_HOSTILE_BENCH(name, arguments, make)                                                     \
    void name(benchmark::State& state)                                                                \
    {                                                                                                 \
        Run(state, arguments, [](int32_t w) { return make; }, "h");                                   \
    }                                                                                                 \
    BENCHMARK(name)->Arg(5)->Arg(20)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)

// Every kind of series under its field name, and prices as "p".
const char* const KindFields[OrdinarySeries::Kinds] = {"k0", "k1", "k2", "k3", "k4", "k5", "k6"};

const std::shared_ptr<const FactorData>& KindData()
{
    static const std::shared_ptr<const FactorData> data = [] {
        FactorData::FieldList fields;
        for (int kind = 0; kind < OrdinarySeries::Kinds; ++kind) {
            fields.emplace_back(KindFields[kind], SharedArray<double>::Copy(OrdinarySeries::Of(kind, 0)));
        }
        fields.emplace_back("p", SharedArray<double>::Copy(OrdinarySeries::Of(2, 1)));
        return std::make_shared<const FactorData>(fields);
    }();
    return data;
}

// The operator over the series of the benchmark's kind at its window, `arguments` arguments in
// all (the window's constant in the rest); `weighed`: prices weighed by the kind first.
template <class Make>
void RunKind(benchmark::State& state, int arguments, bool weighed, Make make)
{
    const std::shared_ptr<const FactorData>& shared = KindData();
    const auto window = static_cast<int32_t>(state.range(1));
    const auto op = make(window);
    const FactorSeries kind = FactorSeries::From(shared->GetField(KindFields[state.range(0)]));
    std::vector<FactorSeries> args;
    if (weighed) {
        args.push_back(FactorSeries::From(shared->GetField("p")));
    }
    args.push_back(kind);
    while (args.size() < static_cast<std::size_t>(arguments)) {
        args.push_back(FactorSeries::Scalar(static_cast<double>(window), shared->Length()));
    }
    for (auto _ : state) {
        const FactorSeries result = op->Evaluate({shared, nullptr}, args);
        benchmark::DoNotOptimize(result.Doubles().data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(OrdinarySeries::Rows));
}

#define LUMO_KIND_BENCH(name, arguments, weighed, make)                                               \
    void name(benchmark::State& state)                                                                \
    {                                                                                                 \
        RunKind(state, arguments, weighed, [](int32_t w) { return make; });                           \
    }                                                                                                 \
    BENCHMARK(name)->Apply(OrdinarySeries::KindsAndWindows)->Unit(benchmark::kMillisecond)

LUMO_OPERATOR_BENCH(TSRankSub, 3, std::make_shared<Ops::TsRankSubOperator>(w));
LUMO_OPERATOR_BENCH(TSVwap, 3, std::make_shared<Ops::VwapOperator>(w));
LUMO_OPERATOR_BENCH(TSIv, 2, std::make_shared<Ops::IvOperator>(w));
LUMO_OPERATOR_BENCH(TSQuantileDiff, 2, std::make_shared<Ops::QuantileDiffOperator>(w, 0.3));
LUMO_OPERATOR_BENCH(TSSnr, 2, std::make_shared<Ops::SnrOperator>(w));
LUMO_OPERATOR_BENCH(TSRollingGap, 2, std::make_shared<Ops::RollingGapOperator>(w));
LUMO_OPERATOR_BENCH(TSAutoCorr, 2, std::make_shared<Ops::AutoCorrOperator>(w));
LUMO_OPERATOR_BENCH(TSXyRsquare, 3, std::make_shared<Ops::XyRsquareOperator>(w));
LUMO_OPERATOR_BENCH(TSBias, 2, std::make_shared<Ops::BiasOperator>(w));
LUMO_OPERATOR_BENCH(TSMar, 2, std::make_shared<Ops::MarOperator>(w));
LUMO_OPERATOR_BENCH(TSUltimateSmooth, 2, std::make_shared<Ops::UltimateSmoothOperator>(static_cast<double>(w)));
LUMO_OPERATOR_BENCH(TSDoubleSma, 3, std::make_shared<Ops::DoubleSmaOperator>(w / 5 + 1, w));
LUMO_OPERATOR_BENCH(TSKdjJ, 3, std::make_shared<Ops::KdjJOperator>(w, 2.0));
LUMO_OPERATOR_BENCH(TSMode, 2, std::make_shared<Ops::ModeOperator>(w));
LUMO_OPERATOR_BENCH(TSRollingArgMax, 2, std::make_shared<Ops::RollingArgMaxOperator>(w));
LUMO_OPERATOR_BENCH(TSDeriv2, 2, std::make_shared<Ops::Deriv2Operator>(w));
LUMO_HOSTILE_BENCH(TSVwapHostile, 3, std::make_shared<Ops::VwapOperator>(w));
LUMO_HOSTILE_BENCH(TSBiasHostile, 2, std::make_shared<Ops::BiasOperator>(w));
LUMO_HOSTILE_BENCH(TSDoubleSmaHostile, 3, std::make_shared<Ops::DoubleSmaOperator>(w / 5 + 1, w));
LUMO_KIND_BENCH(TSBiasKinds, 2, false, std::make_shared<Ops::BiasOperator>(w));
LUMO_KIND_BENCH(TSVwapKinds, 3, true, std::make_shared<Ops::VwapOperator>(w));
LUMO_KIND_BENCH(TSDoubleSmaKinds, 3, false, std::make_shared<Ops::DoubleSmaOperator>(w / 5 + 1, w));

} // namespace

BENCHMARK_MAIN();
