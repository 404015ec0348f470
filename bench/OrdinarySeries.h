#pragma once
// The kinds of data a panel holds, 1,000,000 rows a series, the same for every run: what the
// running kernels' benchmarks time where the precision rule has nothing to repair. The kinds:
//   0 returns, normal (sd 0.01)          1 returns, Student's t with 3 degrees of freedom
//   2 prices, a random walk at 10,000    3 volumes, integers (lognormal, median 1,000)
//   4 volumes, fractional (the same)     5 0/1 signals (one row in 5 is 1)
//   6 signs, +1 and -1
// Pair kernels take a second series of the same kind (another seed). Header only: every .cpp
// in this folder is a benchmark executable of its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

class OrdinarySeries {
public:
    OrdinarySeries() = delete;

    static constexpr std::size_t Rows = 1'000'000;
    static constexpr int Kinds = 7;

    // The series of a kind, seed 0 or 1.
    static const std::vector<double>& Of(int kind, int seed)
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

    // The benchmark's arguments: every kind at windows from 2 to 1000.
    static void KindsAndWindows(benchmark::internal::Benchmark* benchmark)
    {
        benchmark->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {2, 3, 5, 10, 20, 60, 250, 1000}});
    }
};
