#pragma once
// Windows of neighbouring rows computed side by side. A window's sums are one chain of
// dependent additions, so one window at a time waits on the adder's latency; the windows of
// up to Width consecutive rows advance together instead, one lane each, every lane adding
// in its own window's order, so every result keeps its bits.
#include <cstdint>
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
        ForEach(lanes, [&](auto width, int32_t lane) {
            constexpr int32_t L = decltype(width)::value;
            const double* base = first + lane;
            double sum[L] = {};
            for (int32_t k = 0; k < count; ++k) {
                for (int32_t j = 0; j < L; ++j) {
                    sum[j] += map(base[k + j]);
                }
            }
            for (int32_t j = 0; j < L; ++j) {
                out[lane + j] = sum[j];
            }
        });
    }
};

} // namespace Lumo::Factor::Extension::Operators
