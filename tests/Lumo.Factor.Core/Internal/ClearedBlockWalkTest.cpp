// The cursor the block walks ask where the NaN and the underflowing squares sit: it looks a few
// hundred rows ahead at a time, so its answers are checked across the ends of its looks.
#include "Lumo.Factor.Core/Internal/ClearedBlockWalk.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <vector>

namespace Lumo::Factor::Core::Internal {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool NoneInByRows(const std::vector<double>& values, std::size_t from, std::size_t to, double marked)
{
    for (std::size_t j = from; j < to; ++j) {
        if (marked == 0.0 ? std::isnan(values[j]) : values[j] == marked) {
            return false;
        }
    }
    return true;
}

// Walks a series in blocks of `block` rows, as the block walks ask: the rows entering (from .. to)
// and those leaving a window of `window` rows, each with a cursor of its own.
template <class Cursor>
void ExpectCursorAgrees(const std::vector<double>& values, std::size_t window, std::size_t block, double marked)
{
    Cursor entering(values);
    Cursor leaving(values);
    for (std::size_t from = window; from < values.size(); from += block) {
        const std::size_t to = std::min(from + block, values.size());
        ASSERT_EQ(entering.NoneIn(from, to), NoneInByRows(values, from, to, marked)) << from << ".." << to;
        ASSERT_EQ(leaving.NoneIn(from - window, to - window), NoneInByRows(values, from - window, to - window, marked))
            << from - window << ".." << to - window;
    }
}

TEST(ClearedBlockWalkTest, FoundRowsFindEveryMarkedRowAcrossTheEndsOfTheirLooks)
{
    const std::vector<std::vector<std::size_t>> markedRows = {
        {}, {0}, {511}, {512}, {513}, {575, 576}, {1023, 1024, 1025}, {63, 64, 700, 1500}, {1999},
    };
    for (const auto& rows : markedRows) {
        for (const std::size_t length : {std::size_t{600}, std::size_t{2000}}) {
            std::vector<double> nans(length, 1.0);
            std::vector<double> tiny(length, 1.0);
            for (const std::size_t row : rows) {
                if (row < length) {
                    nans[row] = NaN;
                    tiny[row] = 1e-200;
                }
            }
            for (const std::size_t window : {std::size_t{1}, std::size_t{5}, std::size_t{64}, std::size_t{300}}) {
                for (const std::size_t block : {std::size_t{8}, std::size_t{64}}) {
                    SCOPED_TRACE(testing::Message() << "length " << length << " window " << window << " block " << block
                                                    << " first marked " << (rows.empty() ? 0 : rows[0]));
                    ExpectCursorAgrees<NanRows>(nans, window, block, 0.0);
                    ExpectCursorAgrees<UnderflowingRows>(tiny, window, block, 1e-200);
                }
            }
        }
    }
}

} // namespace
} // namespace Lumo::Factor::Core::Internal
