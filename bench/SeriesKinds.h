#pragma once
// The ordinary series that the running kernels' costs are measured on, 1,000,000 rows of each
// kind, the same for every run: returns of normal and of Student's t law (3 degrees of
// freedom), prices (a random walk at a level of 10,000, in cents), volumes (heavy-tailed, as
// integers and as fractions), 0/1 indicators and signs. Header only: every .cpp in this folder
// is a benchmark executable of its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

class SeriesKinds {
public:
    SeriesKinds() = delete;

    static constexpr std::size_t Rows = 1'000'000;
    static constexpr int Count = 7;

    // The benchmark arguments (kind, window) of every kind at windows from 2 to 1000.
    static void KindsAndWindows(benchmark::internal::Benchmark* benchmark)
    {
        benchmark->ArgNames({"kind", "w"});
        benchmark->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {2, 3, 5, 10, 20, 60, 250, 1000}});
    }

    // Kind 0 normal returns, 1 Student's t returns, 2 prices, 3 integer volumes, 4 fractional
    // volumes, 5 0/1, 6 signs; `seed` 0 or 1 for two independent series of a kind.
    static const std::vector<double>& Of(int kind, int seed = 0)
    {
        static std::vector<double> series[Count][2];
        std::vector<double>& values = series[kind][seed];
        if (values.empty()) {
            std::mt19937_64 random(static_cast<uint64_t>(100 + 2 * kind + seed));
            std::normal_distribution<double> normal(0.0, 1.0);
            std::student_t_distribution<double> heavy(3.0);
            std::lognormal_distribution<double> volume(8.0, 1.5);
            std::bernoulli_distribution coin(kind == 5 ? 0.2 : 0.5);
            double level = 10000.0;
            values.reserve(Rows);
            for (std::size_t i = 0; i < Rows; ++i) {
                switch (kind) {
                case 0:
                    values.push_back(0.01 * normal(random));
                    break;
                case 1:
                    values.push_back(0.01 * heavy(random));
                    break;
                case 2:
                    level += normal(random);
                    values.push_back(std::round(level * 100.0) / 100.0);
                    break;
                case 3:
                    values.push_back(std::round(volume(random)));
                    break;
                case 4:
                    values.push_back(volume(random));
                    break;
                case 5:
                    values.push_back(coin(random) ? 1.0 : 0.0);
                    break;
                default:
                    values.push_back(coin(random) ? 1.0 : -1.0);
                    break;
                }
            }
        }
        return values;
    }
};
