#pragma once
// Windows of neighbouring rows computed side by side. A window's sums are one chain of
// dependent additions, so one window at a time waits on the adder's latency; the windows of
// up to Width consecutive rows advance together instead, one lane each, every lane adding
// in its own window's order, so every result keeps its bits.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace Lumo::Factor::Extension::Operators {

class WindowLanes final {
public:
    WindowLanes() = delete;

    static constexpr int32_t Width = 8;

    // kernel(std::integral_constant<int32_t, L>, lane) computes lanes lane .. lane + L - 1:
    // all Width lanes at once when lanes == Width, else one lane at a time (lanes < Width).
    template <class Kernel>
    static void ForEach(int32_t lanes, Kernel&& kernel)
    {
        if (lanes == Width) {
            kernel(std::integral_constant<int32_t, Width>{}, 0);
            return;
        }
        for (int32_t lane = 0; lane < lanes; ++lane) {
            kernel(std::integral_constant<int32_t, 1>{}, lane);
        }
    }

    // The same with a full block in two halves, for kernels that keep three or more sums per
    // lane: a whole block of them would not fit in the registers.
    template <class Kernel>
    static void ForEachHalf(int32_t lanes, Kernel&& kernel)
    {
        constexpr int32_t Half = Width / 2;
        if (lanes == Width) {
            kernel(std::integral_constant<int32_t, Half>{}, 0);
            kernel(std::integral_constant<int32_t, Half>{}, Half);
            return;
        }
        ForEach(lanes, kernel);
    }

    // out[j] = the sum of map(first[j + k]) for k = 0 .. count - 1, added in k order, for the
    // lanes windows starting at first, first + 1, ...
    template <class Map>
    static void Sums(const double* first, int32_t count, int32_t lanes, double* out, Map map) noexcept
    {
        Folds(first, count, lanes, 0.0, out, [&](double sum, int32_t, int32_t, double v) { return sum + map(v); });
    }

    // The same for any one chain per lane: out[j] = step(... step(init, j, 0, first[j]) ...,
    // j, count - 1, first[j + count - 1]), lane j's window being the count values from first + j.
    template <class Step>
    static void Folds(const double* first, int32_t count, int32_t lanes, double init, double* out, Step step) noexcept
    {
        ForEach(lanes, [&](auto width, int32_t lane) {
            constexpr int32_t L = decltype(width)::value;
            const double* base = first + lane;
            double acc[L];
            for (int32_t j = 0; j < L; ++j) {
                acc[j] = init;
            }
            for (int32_t k = 0; k < count; ++k) {
                for (int32_t j = 0; j < L; ++j) {
                    acc[j] = step(acc[j], lane + j, k, base[k + j]);
                }
            }
            for (int32_t j = 0; j < L; ++j) {
                out[lane + j] = acc[j];
            }
        });
    }

    // The rows from window on, row i's window being rows i - window + 1 .. i of x: those whose
    // window holds no NaN in runs of consecutive rows at most Width long, run(start, end) for
    // rows start .. end - 1, and missing(i) for every other row, in row order.
    template <class Run, class Missing>
    static void NanFreeRuns(std::span<const double> x, std::size_t window, Run run, Missing missing)
    {
        int64_t nanCount = 0;
        for (std::size_t i = 0; i < std::min(window, x.size()); ++i) {
            nanCount += std::isnan(x[i]) ? 1 : 0;
        }
        std::size_t runStart = window;
        const auto flush = [&](std::size_t end) {
            if (end > runStart) {
                run(runStart, end);
            }
        };
        for (std::size_t i = window; i < x.size(); ++i) {
            nanCount += (std::isnan(x[i]) ? 1 : 0) - (std::isnan(x[i - window]) ? 1 : 0);
            if (nanCount > 0) {
                flush(i);
                missing(i);
                runStart = i + 1;
            } else if (i + 1 - runStart == static_cast<std::size_t>(Width)) {
                flush(i + 1);
                runStart = i + 1;
            }
        }
        flush(x.size());
    }
};

} // namespace Lumo::Factor::Extension::Operators
