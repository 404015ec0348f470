#include "Lumo.Factor/Analysis/Internal/OrderedKeySort.h"

#include <array>

namespace Lumo::Factor::Analysis::Internal {

namespace {

// Least significant digit first, one counting pass for every digit up front.
// DigitBits trades passes against the size of the counts: bare keys move half
// the bytes of items, so wider digits (fewer passes) pay off for them.
template <int DigitBits, class T, class KeyOf>
void RadixSort(std::vector<T>& items, std::vector<T>& buffer, KeyOf keyOf)
{
    constexpr int Passes = (64 + DigitBits - 1) / DigitBits;
    constexpr std::size_t Buckets = std::size_t{1} << DigitBits;
    const std::size_t n = items.size();
    if (n < 2) {
        return;
    }
    std::array<std::array<std::size_t, Buckets>, Passes> counts{};
    for (const T& item : items) {
        const uint64_t key = keyOf(item);
        for (int pass = 0; pass < Passes; ++pass) {
            ++counts[static_cast<std::size_t>(pass)][(key >> (pass * DigitBits)) & (Buckets - 1)];
        }
    }
    buffer.resize(n);
    std::vector<T>* from = &items;
    std::vector<T>* to = &buffer;
    for (int pass = 0; pass < Passes; ++pass) {
        std::array<std::size_t, Buckets>& count = counts[static_cast<std::size_t>(pass)];
        const uint64_t digitOfFirst = (keyOf((*from)[0]) >> (pass * DigitBits)) & (Buckets - 1);
        if (count[digitOfFirst] == n) {
            continue; // every key has this digit: the pass would not move anything
        }
        std::size_t offset = 0;
        for (std::size_t& slot : count) {
            const std::size_t size = slot;
            slot = offset;
            offset += size;
        }
        for (const T& item : *from) {
            (*to)[count[(keyOf(item) >> (pass * DigitBits)) & (Buckets - 1)]++] = item;
        }
        std::swap(from, to);
    }
    if (from != &items) {
        items.swap(*from);
    }
}

} // namespace

void OrderedKeySort::Sort(std::vector<Item>& items, std::vector<Item>& buffer)
{
    RadixSort<8>(items, buffer, [](const Item& item) { return item.Key; });
}

void OrderedKeySort::SortRows(std::span<const double> values, std::vector<Item>& rows, std::vector<Item>& buffer)
{
    rows.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        rows[i] = Item{Key(values[i]), i};
    }
    Sort(rows, buffer);
}

void OrderedKeySort::SortKeys(std::vector<uint64_t>& keys, std::vector<uint64_t>& buffer)
{
    RadixSort<11>(keys, buffer, [](uint64_t key) { return key; });
}

} // namespace Lumo::Factor::Analysis::Internal
