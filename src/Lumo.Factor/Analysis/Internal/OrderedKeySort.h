#pragma once
// Stable radix sort of doubles by value. Each value maps to an unsigned key
// whose order is the value order with every NaN first (all NaNs one key) and
// 0 equal to -0; items with equal keys keep their input order. Sorting row
// numbers this way gives "ascending value, NaN first, ties by row".
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace Lumo::Factor::Analysis::Internal {

class OrderedKeySort {
public:
    OrderedKeySort() = delete;

    struct Item {
        uint64_t Key;
        uint64_t Payload;
    };

    // Inline: one call per value sorted.
    static uint64_t Key(double value) noexcept
    {
        if (std::isnan(value)) {
            return 0;
        }
        // -0 and 0 are one value.
        const uint64_t bits = std::bit_cast<uint64_t>(value == 0.0 ? 0.0 : value);
        // Negative values: flipping every bit reverses their order below the positives.
        // The smallest key of a number (-infinity) is above 0, which NaN keeps.
        return (bits & SignBit) != 0 ? ~bits : (bits | SignBit);
    }

    // Sorts items by Key, stably; buffer is scratch of any size.
    static void Sort(std::vector<Item>& items, std::vector<Item>& buffer);
    // The row numbers of values (the payloads) by ascending value, NaN first, ties by row;
    // buffer is scratch of any size.
    static void SortRows(std::span<const double> values, std::vector<Item>& rows, std::vector<Item>& buffer);
    // Sorts bare keys ascending, for callers that need no payload; buffer is scratch of any size.
    static void SortKeys(std::vector<uint64_t>& keys, std::vector<uint64_t>& buffer);

private:
    static constexpr uint64_t SignBit = 0x8000000000000000ULL;
};

} // namespace Lumo::Factor::Analysis::Internal
