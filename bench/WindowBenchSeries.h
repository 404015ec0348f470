#pragma once
// The input of the window-kernel benchmarks: 1,000,000 rows of a random walk with a NaN
// every ~50 rows, the same for every run, and the loop that times one kernel call over
// it for the window given as the benchmark's argument. Header only: every .cpp in this
// folder is a benchmark executable of its own.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

class WindowBenchSeries {
public:
    WindowBenchSeries() = delete;

    static constexpr std::size_t Rows = 1'000'000;

    // Two independent walks (seed 0 and 1).
    static const std::vector<double>& RandomWalk(int seed)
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

    // kernel(x, y, window) returns the result array; its data is kept from the optimiser.
    template <class Kernel>
    static void Run(benchmark::State& state, Kernel kernel)
    {
        const std::vector<double>& x = RandomWalk(0);
        const std::vector<double>& y = RandomWalk(1);
        const auto window = static_cast<int32_t>(state.range(0));
        for (auto _ : state) {
            auto result = kernel(x, y, window);
            benchmark::DoNotOptimize(result.data());
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Rows));
    }
};
