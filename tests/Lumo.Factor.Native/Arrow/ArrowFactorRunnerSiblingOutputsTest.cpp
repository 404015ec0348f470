// A request that asks for the three MACD outputs of one series runs TA-Lib's MACD once per
// instrument, also when the expressions of an instrument run side by side on several threads.
#include "Lumo.Factor.Core/FactorEngine.h"
#include "Lumo.Factor.Core/FactorOperatorRegistry.h"
#include "Lumo.Factor.Core/FactorWorkspace.h"
#include "Lumo.Factor.Extension/FactorExtensionRegistry.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibNative.h"
#include "Lumo.Factor.Native/Arrow/ArrowFactorRunner.h"
#include "Lumo.Factor.Native/Arrow/ArrowSessionRunner.h"
#include "Platform/DateTime.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// MACD runs seen by this test binary. While Linger is set, a run waits (a while at most) for another to
// be under way, so that siblings that do not wait for one another's run are sure to be counted each.
struct MacdRuns {
    std::mutex Mutex;
    std::condition_variable Started;
    int Count = 0;
    int Running = 0;
    bool Linger = false;
};

MacdRuns& Runs()
{
    static MacdRuns runs;
    return runs;
}

} // namespace

// The operators linked into this executable call this definition rather than TA-Lib's (the
// executable's own symbol wins at link time); it counts the run and hands it to TA-Lib's MACD.
extern "C" TA_RetCode TA_MACD(int startIdx, int endIdx, const double inReal[], int optInFastPeriod,
                              int optInSlowPeriod, int optInSignalPeriod, int* outBegIdx, int* outNBElement,
                              double outMACD[], double outMACDSignal[], double outMACDHist[])
{
    using Macd = TA_RetCode (*)(int, int, const double[], int, int, int, int*, int*, double[], double[], double[]);
    static const auto talib = reinterpret_cast<Macd>(dlsym(RTLD_NEXT, "TA_MACD"));
    MacdRuns& runs = Runs();
    {
        std::unique_lock<std::mutex> lock(runs.Mutex);
        ++runs.Count;
        ++runs.Running;
        runs.Started.notify_all();
        if (runs.Linger) {
            runs.Started.wait_for(lock, std::chrono::milliseconds(200), [&] { return runs.Running > 1; });
        }
    }
    const TA_RetCode code = talib(startIdx, endIdx, inReal, optInFastPeriod, optInSlowPeriod, optInSignalPeriod,
                                  outBegIdx, outNBElement, outMACD, outMACDSignal, outMACDHist);
    const std::lock_guard<std::mutex> lock(runs.Mutex);
    --runs.Running;
    return code;
}

namespace Lumo::Factor::Native::Arrow {
namespace {

using Platform::SharedArray;

// instruments of rows daily closes each.
NativeLoadedStatePtr Closes(int instruments, int32_t rows)
{
    auto workspace = std::make_shared<Core::FactorWorkspace>(Core::WorkspaceCrossInstrumentMode::JaggedProjected);
    for (int i = 0; i < instruments; ++i) {
        const std::string name = std::to_string(i);
        auto dates = SharedArray<int64_t>::Build(rows, [&](int64_t* out) {
            for (int32_t j = 0; j < rows; ++j) {
                out[j] = Platform::TicksFromCivil({2000, 1, 1}) + static_cast<int64_t>(j) * 864'000'000'000LL;
            }
        });
        auto close = SharedArray<double>::Build(rows, [&](double* out) {
            for (int32_t j = 0; j < rows; ++j) {
                out[j] = 100.0 + std::sin(0.013 * j + i) * (5 + i);
            }
        });
        workspace->Add(name, std::make_shared<Core::FactorData>(Core::FactorData::FieldList{{"close", close}}, name, dates));
    }
    return ArrowSessionRunner::BuildLoadedState(ImportedWorkspace{workspace, {"close"}}, "dt", "symbol");
}

TEST(ArrowFactorRunnerTest, TheThreeMacdOutputsOfARequestRunMacdOncePerInstrument)
{
    auto registry = std::make_shared<Core::FactorOperatorRegistry>();
    Extension::FactorExtensionRegistry::RegisterDefaults(registry.get());
    Core::FactorEngine engine(registry);
    const std::vector<Core::CompiledFactorPtr> compiled{
        engine.Compile("TSMacd($close)"), engine.Compile("TSMacdSig($close)"), engine.Compile("TSMacdHist($close)")};
    // One long instrument, whose three expressions run side by side, and a few (fewer than most machines'
    // processors), each run side by side as well.
    for (const int instruments : {1, 3}) {
        const auto state = Closes(instruments, 150'000);
        ASSERT_GE(state->TotalRows, ArrowFactorRunner::ParallelEvaluationMinimumRows);
        MacdRuns& runs = Runs();
        {
            const std::lock_guard<std::mutex> lock(runs.Mutex);
            runs.Count = 0;
            runs.Linger = true;
        }
        const auto columns = ArrowFactorRunner::EvaluateColumns(*state, compiled, std::nullopt);
        {
            const std::lock_guard<std::mutex> lock(runs.Mutex);
            EXPECT_EQ(runs.Count, instruments);
            runs.Linger = false;
        }
        for (std::size_t f = 0; f < compiled.size(); ++f) {
            const auto alone = ArrowFactorRunner::EvaluateColumns(*state, std::span(compiled).subspan(f, 1), std::nullopt);
            ASSERT_EQ(columns[f].size(), alone[0].size());
            EXPECT_EQ(0, std::memcmp(columns[f].data(), alone[0].data(), alone[0].size() * sizeof(double)))
                << instruments << " instruments, expression " << f;
        }
    }
}

} // namespace
} // namespace Lumo::Factor::Native::Arrow
