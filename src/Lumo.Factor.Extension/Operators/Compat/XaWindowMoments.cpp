#include "Lumo.Factor.Extension/Operators/Compat/XaWindowMoments.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Shared/WindowLanes.h"
#include "Platform/InstructionSetClones.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

namespace {

using Array = Platform::SharedArray<double>;
constexpr int32_t Width = WindowLanes::Width;

// A NaN counts as +0 in every sum, which leaves the sum as skipping the value would: each sum
// starts at +0, and a sum of doubles that starts at +0 never holds -0. The zero comes from a
// mask per row (all bits kept for a valid row, none for a NaN), as a bitwise and the compiler
// can run on several lanes at once where a branch per value would stop it; windows known to
// hold no NaN read no mask.
template <bool Clean>
double Kept(double value, const uint64_t* keep, std::size_t row) noexcept
{
    if constexpr (Clean) {
        return value;
    } else {
        return std::bit_cast<double>(std::bit_cast<uint64_t>(value) & keep[row]);
    }
}

// The per-window sums of one block of up to Width windows.
struct BlockSums {
    double Counts[Width];
    double Sums[Width];
    double AbsSums[Width];
    double Squares[Width];
    double Higher[Width];
};

template <bool Fourth>
double Statistic(const BlockSums& s, int32_t j) noexcept
{
    if (s.Counts[j] < (Fourth ? 4.0 : 3.0)) {
        return XaCompatMath::NaN;
    }
    return Fourth ? XaCompatMath::KurtosisBiasOfSums(s.Counts[j], s.AbsSums[j], s.Squares[j], s.Higher[j])
                  : XaCompatMath::SkewBiasOfSums(s.Counts[j], s.AbsSums[j], s.Squares[j], s.Higher[j]);
}

template <bool Fourth>
void AddPowers(double d, double& squares, double& higher) noexcept
{
    const double d2 = d * d;
    squares += d2;
    higher += Fourth ? d2 * d2 : d * d2;
}

// Four neighbouring lanes in one vector (GCC's vector extension): each element is the scalar
// IEEE operation of its own lane, so every lane keeps its window's bits.
using Quad = double __attribute__((vector_size(32)));
using QuadBits = uint64_t __attribute__((vector_size(32)));
constexpr int32_t Quads = Width / 4;

// Vectors pass by reference only: a vector argument or result would have one calling
// convention with AVX and another without.
template <class T>
void LoadQuad(T& quad, const void* from) noexcept
{
    std::memcpy(&quad, from, sizeof quad);
}

// The next four values from `from`, a NaN turned into +0 by the mask unless Clean.
template <bool Clean>
void LoadKept(Quad& values, const double* from, const uint64_t* keep) noexcept
{
    LoadQuad(values, from);
    if constexpr (!Clean) {
        QuadBits mask;
        LoadQuad(mask, keep);
        values = reinterpret_cast<Quad>(reinterpret_cast<QuadBits>(values) & mask);
    }
}

// Both passes over a full block of Width windows of rows rows, lane j starting at first + j.
// The magnitude sum is left out: it matters only to windows whose second moment is within the
// spread test's bound (XaCompatMath::SpreadTestBound), which sum it afterwards.
template <bool Fourth, bool Clean>
[[gnu::always_inline]] inline void FullBlockPowers(const double* first, const uint64_t* keep, std::size_t rows,
                                                   BlockSums& s) noexcept
{
    Quad sum[Quads] = {};
    for (std::size_t k = 0; k < rows; ++k) {
        for (int32_t q = 0; q < Quads; ++q) {
            const std::size_t at = k + 4 * static_cast<std::size_t>(q);
            Quad v;
            LoadKept<Clean>(v, first + at, Clean ? keep : keep + at);
            sum[q] += v;
        }
    }
    Quad mean[Quads];
    Quad squares[Quads] = {};
    Quad higher[Quads] = {};
    for (int32_t q = 0; q < Quads; ++q) {
        std::memcpy(s.Sums + 4 * q, &sum[q], sizeof(Quad));
        Quad counts;
        LoadQuad(counts, s.Counts + 4 * q);
        mean[q] = sum[q] / counts;
    }
    for (std::size_t k = 0; k < rows; ++k) {
        for (int32_t q = 0; q < Quads; ++q) {
            const std::size_t at = k + 4 * static_cast<std::size_t>(q);
            Quad v;
            LoadQuad(v, first + at);
            Quad d = v - mean[q];
            if constexpr (!Clean) {
                QuadBits mask;
                LoadQuad(mask, keep + at);
                d = reinterpret_cast<Quad>(reinterpret_cast<QuadBits>(d) & mask);
            }
            const Quad d2 = d * d;
            squares[q] += d2;
            higher[q] += Fourth ? d2 * d2 : d * d2;
        }
    }
    for (int32_t q = 0; q < Quads; ++q) {
        std::memcpy(s.Squares + 4 * q, &squares[q], sizeof(Quad));
        std::memcpy(s.Higher + 4 * q, &higher[q], sizeof(Quad));
    }
}

// The second pass over a full block of Width windows that all start at row 0, lane j ending
// at row last + j: the rows every lane covers four lanes to a vector (each row's value read
// once for all lanes), then the last rows lane by lane, continuing the same sums.
template <bool Fourth, bool Clean>
[[gnu::always_inline]] inline void FullGrowingPowers(const double* values, const uint64_t* keep, std::size_t last,
                                                     BlockSums& s) noexcept
{
    Quad mean[Quads];
    Quad squares[Quads] = {};
    Quad higher[Quads] = {};
    for (int32_t q = 0; q < Quads; ++q) {
        Quad sums;
        Quad counts;
        LoadQuad(sums, s.Sums + 4 * q);
        LoadQuad(counts, s.Counts + 4 * q);
        mean[q] = sums / counts;
    }
    for (std::size_t k = 0; k <= last; ++k) {
        const double v = values[k];
        const Quad row = {v, v, v, v};
        for (int32_t q = 0; q < Quads; ++q) {
            Quad d = row - mean[q];
            if constexpr (!Clean) {
                const QuadBits mask = {keep[k], keep[k], keep[k], keep[k]};
                d = reinterpret_cast<Quad>(reinterpret_cast<QuadBits>(d) & mask);
            }
            const Quad d2 = d * d;
            squares[q] += d2;
            higher[q] += Fourth ? d2 * d2 : d * d2;
        }
    }
    for (int32_t q = 0; q < Quads; ++q) {
        std::memcpy(s.Squares + 4 * q, &squares[q], sizeof(Quad));
        std::memcpy(s.Higher + 4 * q, &higher[q], sizeof(Quad));
    }
    for (int32_t j = 1; j < Width; ++j) {
        const double laneMean = s.Sums[j] / s.Counts[j];
        for (std::size_t k = last + 1; k <= last + static_cast<std::size_t>(j); ++k) {
            AddPowers<Fourth>(Kept<Clean>(values[k] - laneMean, keep, k), s.Squares[j], s.Higher[j]);
        }
    }
}

// These passes are nearly all the work of long windows, so they are built for two instruction
// sets (Platform/InstructionSetClones.h).
// growing: values and keep are the series and last the row of lane 0; otherwise they start at
// the block's first window and every window has rows rows.
LUMO_INSTRUCTION_SET_CLONES void FullBlockPowers(bool growing, bool fourth, bool clean, const double* values,
                                                 const uint64_t* keep, std::size_t last, std::size_t rows,
                                                 BlockSums& s) noexcept
{
    if (growing) {
        if (fourth) {
            clean ? FullGrowingPowers<true, true>(values, keep, last, s)
                  : FullGrowingPowers<true, false>(values, keep, last, s);
        } else {
            clean ? FullGrowingPowers<false, true>(values, keep, last, s)
                  : FullGrowingPowers<false, false>(values, keep, last, s);
        }
    } else if (fourth) {
        clean ? FullBlockPowers<true, true>(values, keep, rows, s) : FullBlockPowers<true, false>(values, keep, rows, s);
    } else {
        clean ? FullBlockPowers<false, true>(values, keep, rows, s)
              : FullBlockPowers<false, false>(values, keep, rows, s);
    }
}

template <bool Fourth, bool Clean>
void FullSlidingBlock(const double* first, const uint64_t* keep, std::size_t rows, double spreadBound,
                      BlockSums& s) noexcept
{
    FullBlockPowers(false, Fourth, Clean, first, keep, 0, rows, s);
    for (int32_t j = 0; j < Width; ++j) {
        double abs = 0.0;
        if (!(s.Squares[j] / s.Counts[j] > spreadBound)) {
            const uint64_t* laneKeep = Clean ? keep : keep + j;
            for (std::size_t k = 0; k < rows; ++k) {
                abs += std::fabs(Kept<Clean>(first[static_cast<std::size_t>(j) + k], laneKeep, k));
            }
        }
        s.AbsSums[j] = abs;
    }
}

// Windows of rows rows each, lane j starting at first + j: a full block four lanes to a
// vector, a shorter one lane by lane.
template <bool Fourth, bool Clean>
void SlidingBlock(const double* first, const uint64_t* keep, std::size_t rows, int32_t lanes, double spreadBound,
                  BlockSums& s) noexcept
{
    if (lanes == Width) {
        FullSlidingBlock<Fourth, Clean>(first, keep, rows, spreadBound, s);
        return;
    }
    for (int32_t lane = 0; lane < lanes; ++lane) {
        const double* base = first + lane;
        const uint64_t* baseKeep = Clean ? keep : keep + lane;
        double sum = 0.0;
        double abs = 0.0;
        for (std::size_t k = 0; k < rows; ++k) {
            const double v = Kept<Clean>(base[k], baseKeep, k);
            sum += v;
            abs += std::fabs(v);
        }
        s.Sums[lane] = sum;
        s.AbsSums[lane] = abs;
        const double mean = sum / s.Counts[lane];
        double squares = 0.0;
        double higher = 0.0;
        for (std::size_t k = 0; k < rows; ++k) {
            AddPowers<Fourth>(Kept<Clean>(base[k] - mean, baseKeep, k), squares, higher);
        }
        s.Squares[lane] = squares;
        s.Higher[lane] = higher;
    }
}

// Windows that all start at row 0, lane j ending at row last + j (the sums of the first pass
// already in s): every lane reads the same rows, and the rows a lane does not cover add +0.
template <bool Fourth, bool Clean>
void GrowingBlock(const double* values, const uint64_t* keep, std::size_t last, int32_t lanes, BlockSums& s) noexcept
{
    if (lanes == Width) {
        FullBlockPowers(true, Fourth, Clean, values, keep, last, 0, s);
        return;
    }
    WindowLanes::ForEachHalf(lanes, [&](auto width, int32_t lane) {
        constexpr int32_t L = decltype(width)::value;
        const std::size_t common = last + static_cast<std::size_t>(lane) + 1;
        double mean[L];
        double squares[L] = {};
        double higher[L] = {};
        for (int32_t j = 0; j < L; ++j) {
            mean[j] = s.Sums[lane + j] / s.Counts[lane + j];
        }
        for (std::size_t k = 0; k < common; ++k) {
            const double v = values[k];
            for (int32_t j = 0; j < L; ++j) {
                AddPowers<Fourth>(Kept<Clean>(v - mean[j], keep, k), squares[j], higher[j]);
            }
        }
        for (int32_t t = 1; t < L; ++t) {
            const std::size_t k = common - 1 + static_cast<std::size_t>(t);
            for (int32_t j = t; j < L; ++j) {
                AddPowers<Fourth>(Kept<Clean>(values[k] - mean[j], keep, k), squares[j], higher[j]);
            }
        }
        for (int32_t j = 0; j < L; ++j) {
            s.Squares[lane + j] = squares[j];
            s.Higher[lane + j] = higher[j];
        }
    });
}

template <bool Fourth>
Array Rolling(std::span<const double> values, int32_t window)
{
    const std::size_t n = values.size();
    const double minimum = Fourth ? 4.0 : 3.0;
    // validBefore[r]: the valid values among rows 0 .. r - 1.
    std::vector<int32_t> validBefore(n + 1);
    for (std::size_t r = 0; r < n; ++r) {
        validBefore[r + 1] = validBefore[r] + (std::isnan(values[r]) ? 0 : 1);
    }
    std::vector<uint64_t> keep;
    if (static_cast<std::size_t>(validBefore[n]) != n) {
        keep.resize(n);
        for (std::size_t r = 0; r < n; ++r) {
            keep[r] = std::isnan(values[r]) ? 0 : ~uint64_t{0};
        }
    }
    double largest = 0.0;
    for (const double v : values) {
        largest = std::isnan(v) ? largest : std::max(largest, std::fabs(v));
    }
    const double spreadBound = XaCompatMath::SpreadTestBound(largest);
    const auto rows = static_cast<std::size_t>(window);
    return Array::Build(n, [&](double* out) {
        BlockSums s;
        // Rows whose window still starts at row 0: their first-pass sums are the running sums
        // in row order, the same additions each window makes from zero.
        const std::size_t growing = std::min(n, rows - 1);
        double sum = 0.0;
        double abs = 0.0;
        for (std::size_t i = 0; i < growing; i += Width) {
            const auto lanes = static_cast<int32_t>(std::min<std::size_t>(Width, growing - i));
            bool any = false;
            for (int32_t j = 0; j < lanes; ++j) {
                const double v = values[i + static_cast<std::size_t>(j)];
                if (!std::isnan(v)) {
                    sum += v;
                    abs += std::fabs(v);
                }
                s.Counts[j] = validBefore[i + static_cast<std::size_t>(j) + 1];
                s.Sums[j] = sum;
                s.AbsSums[j] = abs;
                any = any || s.Counts[j] >= minimum;
            }
            if (any) {
                if (validBefore[i + static_cast<std::size_t>(lanes)] == static_cast<int32_t>(i) + lanes) {
                    GrowingBlock<Fourth, true>(values.data(), keep.data(), i, lanes, s);
                } else {
                    GrowingBlock<Fourth, false>(values.data(), keep.data(), i, lanes, s);
                }
            }
            for (int32_t j = 0; j < lanes; ++j) {
                out[i + static_cast<std::size_t>(j)] = Statistic<Fourth>(s, j);
            }
        }
        for (std::size_t i = growing; i < n; i += Width) {
            const auto lanes = static_cast<int32_t>(std::min<std::size_t>(Width, n - i));
            const std::size_t start = i + 1 - rows;
            bool any = false;
            for (int32_t j = 0; j < lanes; ++j) {
                const auto jj = static_cast<std::size_t>(j);
                s.Counts[j] = validBefore[i + jj + 1] - validBefore[start + jj];
                any = any || s.Counts[j] >= minimum;
            }
            if (any) {
                const auto span = static_cast<std::size_t>(lanes) + rows - 1;
                if (static_cast<std::size_t>(validBefore[start + span] - validBefore[start]) == span) {
                    SlidingBlock<Fourth, true>(values.data() + start, nullptr, rows, lanes, spreadBound, s);
                } else {
                    SlidingBlock<Fourth, false>(values.data() + start, keep.data() + start, rows, lanes, spreadBound, s);
                }
            }
            for (int32_t j = 0; j < lanes; ++j) {
                out[i + static_cast<std::size_t>(j)] = Statistic<Fourth>(s, j);
            }
        }
    });
}

} // namespace

Array XaWindowMoments::RollingSkewBias(std::span<const double> values, int32_t window)
{
    return Rolling<false>(values, window);
}

Array XaWindowMoments::RollingKurtosisBias(std::span<const double> values, int32_t window)
{
    return Rolling<true>(values, window);
}

} // namespace Lumo::Factor::Extension::Operators
