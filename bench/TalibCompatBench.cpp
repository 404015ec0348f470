// The in-house indicators at 1,000,000 bars next to TA-Lib's own C functions over
// the same bars, each computing the whole series into a fresh array of rows. The running
// moments (VAR, STDDEV, BETA, CORREL) also run over every ordinary kind of series
// (OrdinarySeries) at periods from 2 to 1000, and over hostile bars that make them rebuild their
// sums.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Lumo.Factor.Extension/Operators/Talib/TalibCompatOperators.h"
#include "OrdinarySeries.h"

// TA-Lib's public C API for the functions compared here (the library ships no headers).
extern "C" {
// Each declaration follows TA-Lib's C convention: the first and last input row to compute, the
// input arrays, the function's options, then two out-parameters for the input row of the first
// result and the number of results, and the output array, packed from its first element; the int
// returned is TA-Lib's return code, 0 on success.
int TA_AD(int, int, const double[], const double[], const double[], const double[], int*, int*, double[]);
// The two int options are the fast and slow periods; the calls below give 3 and 10.
int TA_ADOSC(int, int, const double[], const double[], const double[], const double[], int, int, int*, int*,
             double[]);
int TA_BETA(int, int, const double[], const double[], int, int*, int*, double[]);
int TA_CORREL(int, int, const double[], const double[], int, int*, int*, double[]);
int TA_STDDEV(int, int, const double[], int, double, int*, int*, double[]);
int TA_VAR(int, int, const double[], int, double, int*, int*, double[]);
// The two doubles are the acceleration step and its maximum, 0.02 and 0.2 below.
int TA_SAR(int, int, const double[], const double[], double, double, int*, int*, double[]);
int TA_MIDPRICE(int, int, const double[], const double[], int, int*, int*, double[]);
int TA_PLUS_DI(int, int, const double[], const double[], const double[], int, int*, int*, double[]);
int TA_ADX(int, int, const double[], const double[], const double[], int, int*, int*, double[]);
}

namespace {

using Lumo::Factor::Extension::Operators::TalibCompatOperators;

// Every column is this long, and each benchmark reports this many items per iteration.
constexpr std::size_t Rows = 1'000'000;
// The period of every fixed comparison; the hostile and per-kind benchmarks take theirs from the
// benchmark's arguments.
constexpr int Period = 14;

// Four parallel columns of Rows values; Hostile copies them and rewrites close alone.
struct Bars {
    std::vector<double> high, low, close, volume;
};

// A geometric random walk with high/low around it, the same for every run.
const Bars& Data()
{
    // A function-local static is built once, on the first call, and in Run that call happens as
    // the default argument is evaluated, before the timed loop.
    static const Bars bars = [] {
        Bars b;
        // A fixed seed gives the same bars on every run; the draws per row go close step, high,
        // low, volume, so reordering them changes every column.
        std::mt19937_64 random(7);
        std::normal_distribution<double> step(0.0, 0.01);
        std::uniform_real_distribution<double> volume(1e5, 1e6);
        double level = 100.0;
        for (std::size_t i = 0; i < Rows; ++i) {
            // A multiplicative step keeps the level positive.
            level *= std::exp(step(random));
            b.close.push_back(level);
            // High multiplies the close by exp of a nonnegative draw and low by exp of a
            // nonpositive one, so low <= close <= high holds on every row.
            b.high.push_back(level * std::exp(std::fabs(step(random))));
            b.low.push_back(level * std::exp(-std::fabs(step(random))));
            b.volume.push_back(volume(random));
        }
        return b;
    }();
    return bars;
}

// The walk's bars with the close cut into blocks of 1000 rows, each of one hostile kind in
// turn: values each 2^27 times the next (every removal loses the sums' precision), runs of
// values whose squares overflow, zeros with a single value now and then, and the walk itself.
const Bars& Hostile()
{
    static const Bars bars = [] {
        // The copy keeps the walk's high, low and volume, so the pair kernels here meet a hostile
        // close against an ordinary high.
        Bars b = Data();
        for (std::size_t i = 0; i < Rows; ++i) {
            const std::size_t offset = i % 1000;
            // The block number i / 1000 picks the kind, cycling through four; row 2500 is in block
            // 2, the zeros kind.
            switch (i / 1000 % 4) {
            case 0:
                // The exponent falls by 27 per row and restarts every 75 rows: offset 0 gives 1.5
                // * 2^1000, offset 74 gives 1.5 * 2^-998, still a normal double. The squares of
                // offsets 0 to 18 in each cycle (exponent 1028 at 18) overflow; from offset 19
                // (exponent 974) they do not.
                b.close[i] = std::ldexp(1.5, 1000 - 27 * static_cast<int>(offset % 75));
                break;
            case 1:
                // Offsets 0 to 49 of each hundred are 1e160, whose square, 1e320, is beyond the
                // double range; offsets 50 to 99 keep the walk.
                b.close[i] = offset % 100 < 50 ? 1e160 : b.close[i];
                break;
            case 2:
                // Only offsets that are multiples of 37 keep the walk: in block 2, rows 2500 and
                // 2537 do, row 2519 is zero.
                b.close[i] = offset % 37 == 0 ? b.close[i] : 0.0;
                break;
            // The fourth block of each cycle is the plain walk.
            default:
                break;
            }
        }
        return b;
    }();
    return bars;
}

// The body must hand its own result to DoNotOptimize; Run only times it and counts Rows items per
// iteration.
template <class Body>
void Run(benchmark::State& state, Body body, const Bars& b = Data())
{
    for (auto _ : state) {
        body(b);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Rows));
}

// TA-Lib writes into a caller's buffer: the result array is allocated per call,
// as the in-house functions do.
template <class Call>
void RunTalib(benchmark::State& state, Call call)
{
    Run(state, [&](const Bars& b) {
        // The buffer is allocated inside the timed body, and constructing the vector with a size
        // also writes a zero to every element before TA-Lib fills it.
        std::vector<double> out(Rows);
        // TA-Lib writes the first result's input row and the number of results here; nothing reads
        // them afterwards.
        int begin = 0;
        int count = 0;
        // Passing the return code to DoNotOptimize keeps the call from being dropped.
        benchmark::DoNotOptimize(call(b, &begin, &count, out.data()));
        benchmark::DoNotOptimize(out.data());
    });
}

// The call argument is pasted inside the lambda, so it can name the lambda's parameter b; each
// benchmark runs over Data().
#define LUMO_COMPAT_BENCH(name, call)                                                                      \
    void name(benchmark::State& state)                                                                     \
    {                                                                                                      \
        Run(state, [](const Bars& b) {                                                                     \
            TalibCompatOperators::Output result = call;                                                    \
            benchmark::DoNotOptimize(result.data());                                                       \
        });                                                                                                \
    }                                                                                                      \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)

// The in-house function over the hostile bars (close only) at the period of the benchmark's
// argument: what the rebuilds cost.
#define LUMO_HOSTILE_BENCH(name, call)                                                                    \
    void name(benchmark::State& state)                                                                     \
    {                                                                                                      \
        const auto period = static_cast<int32_t>(state.range(0));                                          \
        Run(                                                                                               \
            state,                                                                                         \
            [period](const Bars& b) {                                                                      \
                TalibCompatOperators::Output result = call;                                                \
                benchmark::DoNotOptimize(result.data());                                                   \
            },                                                                                             \
            Hostile());                                                                                    \
    }                                                                                                      \
    BENCHMARK(name)->Arg(5)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond)

// The pasted call can name b, begin, count, out and last; last = Rows - 1 makes TA-Lib compute
// over every row.
#define LUMO_TALIB_BENCH(name, call)                                                                       \
    void name(benchmark::State& state)                                                                     \
    {                                                                                                      \
        RunTalib(state, [](const Bars& b, int* begin, int* count, double* out) {                           \
            const int last = static_cast<int>(Rows) - 1;                                                   \
            return call;                                                                                   \
        });                                                                                                \
    }                                                                                                      \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)

// The in-house function over two independent series of the benchmark's kind (x0, x1) at its
// period.
#define LUMO_KIND_BENCH(name, call)                                                                        \
    void name(benchmark::State& state)                                                                     \
    {                                                                                                      \
        const int kind = static_cast<int>(state.range(0));                                                 \
        const auto period = static_cast<int32_t>(state.range(1));                                          \
        const std::vector<double>& x0 = OrdinarySeries::Of(kind, 0);                                       \
        const std::vector<double>& x1 = OrdinarySeries::Of(kind, 1);                                       \
        (void)x1;                                                                                          \
        for (auto _ : state) {                                                                             \
            TalibCompatOperators::Output result = call;                                                    \
            benchmark::DoNotOptimize(result.data());                                                       \
        }                                                                                                  \
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *                                 \
                                static_cast<int64_t>(OrdinarySeries::Rows));                               \
    }                                                                                                      \
    BENCHMARK(name)->Apply(OrdinarySeries::KindsAndWindows)->Unit(benchmark::kMillisecond)

// Each pair gives the in-house function and TA-Lib the same columns and options.
LUMO_COMPAT_BENCH(Ad, TalibCompatOperators::Ad(b.high, b.low, b.close, b.volume));
LUMO_TALIB_BENCH(TalibAd, TA_AD(0, last, b.high.data(), b.low.data(), b.close.data(), b.volume.data(), begin,
                                count, out));
LUMO_COMPAT_BENCH(AdOsc, TalibCompatOperators::AdOsc(b.high, b.low, b.close, b.volume, 3, 10));
LUMO_TALIB_BENCH(TalibAdOsc, TA_ADOSC(0, last, b.high.data(), b.low.data(), b.close.data(), b.volume.data(), 3,
                                      10, begin, count, out));
// Beta and Correl take close as the first series and high as the second on both sides.
LUMO_COMPAT_BENCH(Beta, TalibCompatOperators::Beta(b.close, b.high, Period));
LUMO_TALIB_BENCH(TalibBeta, TA_BETA(0, last, b.close.data(), b.high.data(), Period, begin, count, out));
LUMO_COMPAT_BENCH(Correl, TalibCompatOperators::Correl(b.close, b.high, Period));
LUMO_TALIB_BENCH(TalibCorrel, TA_CORREL(0, last, b.close.data(), b.high.data(), Period, begin, count, out));
LUMO_COMPAT_BENCH(StdDev, TalibCompatOperators::StdDev(b.close, Period, 2.0));
LUMO_TALIB_BENCH(TalibStdDev, TA_STDDEV(0, last, b.close.data(), Period, 2.0, begin, count, out));
LUMO_COMPAT_BENCH(Var, TalibCompatOperators::Var(b.close, Period));
// TA_VAR is given 1.0 as its deviation factor; the in-house Var takes no such argument.
LUMO_TALIB_BENCH(TalibVar, TA_VAR(0, last, b.close.data(), Period, 1.0, begin, count, out));
// Each runs at periods 5, 20 and 1000 over the hostile close; the high series is the walk's.
LUMO_HOSTILE_BENCH(BetaHostile, TalibCompatOperators::Beta(b.close, b.high, period));
LUMO_HOSTILE_BENCH(CorrelHostile, TalibCompatOperators::Correl(b.close, b.high, period));
LUMO_HOSTILE_BENCH(StdDevHostile, TalibCompatOperators::StdDev(b.close, period, 2.0));
// x0 and x1 are OrdinarySeries::Of(kind, 0) and Of(kind, 1); the single-series functions use x0
// only, and the macro voids x1 so it goes unused without a warning.
LUMO_KIND_BENCH(VarKinds, TalibCompatOperators::Var(x0, period));
LUMO_KIND_BENCH(StdDevKinds, TalibCompatOperators::StdDev(x0, period, 2.0));
// Beta and Correl take both series of the kind, at each kind and period that KindsAndWindows
// gives.
LUMO_KIND_BENCH(BetaKinds, TalibCompatOperators::Beta(x0, x1, period));
LUMO_KIND_BENCH(CorrelKinds, TalibCompatOperators::Correl(x0, x1, period));
LUMO_COMPAT_BENCH(Sar, TalibCompatOperators::Sar(b.high, b.low, 0.02, 0.2));
LUMO_TALIB_BENCH(TalibSar, TA_SAR(0, last, b.high.data(), b.low.data(), 0.02, 0.2, begin, count, out));
LUMO_COMPAT_BENCH(MidPrice, TalibCompatOperators::MidPrice(b.high, b.low, Period));
LUMO_TALIB_BENCH(TalibMidPrice, TA_MIDPRICE(0, last, b.high.data(), b.low.data(), Period, begin, count, out));
// The in-house DirectionalIndicator with true is timed against TA_PLUS_DI over the same three
// columns and period.
LUMO_COMPAT_BENCH(PlusDi, TalibCompatOperators::DirectionalIndicator(b.high, b.low, b.close, Period, true));
LUMO_TALIB_BENCH(TalibPlusDi, TA_PLUS_DI(0, last, b.high.data(), b.low.data(), b.close.data(), Period, begin,
                                         count, out));
LUMO_COMPAT_BENCH(Adx, TalibCompatOperators::Adx(b.high, b.low, b.close, Period));
LUMO_TALIB_BENCH(TalibAdx, TA_ADX(0, last, b.high.data(), b.low.data(), b.close.data(), Period, begin, count,
                                  out));

} // namespace

// Defines main, which runs every benchmark registered above.
BENCHMARK_MAIN();
