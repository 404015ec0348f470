#include "Lumo.Factor.Native/Arrow/ResultTextColumn.h"

#include "Platform/Exceptions.h"

#include <arrow/array.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace Lumo::Factor::Native::Arrow {
namespace {

// Instruments "ab" (3 rows), "" (2 rows), "xyz" (no rows), "q" (4 rows); each row's text is its instrument's name.
const std::vector<std::string> Names{"ab", "", "xyz", "q"};
const std::vector<int32_t> FirstRows{0, 3, 5, 5};
const std::vector<int32_t> RowCounts{3, 2, 0, 4};
const std::vector<std::string> Expected{"ab", "ab", "ab", "", "", "q", "q", "q", "q"};

ResultTextColumn NameColumn(int64_t maxTextBytes)
{
    std::vector<int64_t> widths;
    for (const std::string& name : Names) {
        widths.push_back(static_cast<int64_t>(name.size()));
    }
    return ResultTextColumn(FirstRows, RowCounts, 9, widths,
                            [](std::size_t k, int32_t, int32_t count, uint8_t* out) {
                                for (int32_t j = 0; j < count; ++j) {
                                    std::memcpy(out + j * Names[k].size(), Names[k].data(), Names[k].size());
                                }
                            },
                            maxTextBytes);
}

std::vector<std::string> Texts(const std::shared_ptr<arrow::Array>& array)
{
    EXPECT_TRUE(array->ValidateFull().ok());
    const auto& strings = static_cast<const arrow::StringArray&>(*array);
    std::vector<std::string> texts;
    for (int64_t i = 0; i < strings.length(); ++i) {
        texts.push_back(strings.GetString(i));
    }
    return texts;
}

TEST(ResultTextColumnTest, EveryRangeReadsTheRowsTextsWhereverTheChunksEnd)
{
    // At 3 or 4 bytes a chunk the texts are cut into several chunks; 100 bytes hold them all.
    for (const int64_t limit : {3, 4, 100}) {
        SCOPED_TRACE(limit);
        const ResultTextColumn column = NameColumn(limit);
        for (int32_t start = 0; start < 9; ++start) {
            for (int32_t count = 1; start + count <= 9; ++count) {
                EXPECT_EQ(Texts(column.Slice(start, count)),
                          std::vector<std::string>(Expected.begin() + start, Expected.begin() + start + count));
            }
        }
    }
}

TEST(ResultTextColumnTest, RowsWithinTheLimitStopBeforeTheFirstRowThatWouldPassIt)
{
    struct Case {
        int64_t limit;
        int32_t start;
        int32_t count;
        int32_t rows;
    };
    const std::vector<Case> cases{
        {4, 0, 9, 2},   // two "ab" fill four bytes
        {5, 0, 9, 2},   // a third would need six
        {6, 1, 8, 6},   // "ab" "ab" "" "" "q" "q": the empty names cost nothing
        {2, 3, 6, 4},   // "" "" "q" "q"
        {100, 0, 9, 9}, // everything
        {100, 2, 3, 3}, // never more than asked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.limit << " " << c.start << " " << c.count);
        EXPECT_EQ(NameColumn(c.limit).RowsWithinTextLimit(c.start, c.count), c.rows);
    }
}

// Row j of instrument k: 1 + k % 3 bytes of a letter that differs from its neighbours' in row and instrument.
std::string RowText(std::size_t k, int32_t j)
{
    return std::string(1 + k % 3, static_cast<char>('a' + (k * 7 + static_cast<std::size_t>(j)) % 26));
}

TEST(ResultTextColumnTest, RowsAroundTheBuildBlocksGetTheirOwnTexts)
{
    constexpr int32_t B = ResultTextColumn::BlockRows;
    struct Case {
        std::vector<int32_t> rowCounts;
        int64_t maxTextBytes;
    };
    const std::vector<Case> cases{
        {{B - 1}, 1 << 30},
        {{B}, 1 << 30},
        {{B + 1}, 1 << 30},
        {{2 * B + 1}, 1 << 30},
        // Instruments that end just before, on and just after a block's end, empty ones among them.
        {{B - 1, 1, 0, B, B + 1, 0}, 1 << 30},
        // Many short instruments to a block, none ending on a block's end.
        {std::vector<int32_t>(200, 500), 1 << 30},
        // Chunks of one and a half blocks: blocks count from each chunk's first row.
        {{2 * B + 1}, 3 * B / 2},
        {{B - 1, 1, 0, B, B + 1, 0}, 3 * B / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rowCounts.size() << " instruments, first " << c.rowCounts.front()
                                        << " rows, chunks of " << c.maxTextBytes << " bytes");
        std::vector<int32_t> firstRows;
        std::vector<int64_t> widths;
        int32_t total = 0;
        for (std::size_t k = 0; k < c.rowCounts.size(); ++k) {
            firstRows.push_back(total);
            widths.push_back(static_cast<int64_t>(RowText(k, 0).size()));
            total += c.rowCounts[k];
        }
        const ResultTextColumn column(firstRows, c.rowCounts, total, widths,
                                      [](std::size_t k, int32_t first, int32_t count, uint8_t* out) {
                                          for (int32_t j = first; j < first + count; ++j) {
                                              const std::string text = RowText(k, j);
                                              std::memcpy(out, text.data(), text.size());
                                              out += text.size();
                                          }
                                      },
                                      c.maxTextBytes);
        std::vector<std::string> expected;
        for (std::size_t k = 0; k < c.rowCounts.size(); ++k) {
            for (int32_t j = 0; j < c.rowCounts[k]; ++j) {
                expected.push_back(RowText(k, j));
            }
        }
        EXPECT_EQ(Texts(column.Slice(0, total)), expected);
    }
}

TEST(ResultTextColumnTest, AFailedWriteLeavesTheBuildAsItWasThrown)
{
    // One instrument of three blocks. An allocation failure stays one (the host is told it ran out of
    // memory), and of several failing blocks the first one's error is the one thrown.
    constexpr int32_t B = ResultTextColumn::BlockRows;
    const std::vector<int32_t> firstRows{0};
    const std::vector<int32_t> rowCounts{3 * B};
    const std::vector<int64_t> widths{1};
    const auto failAt = [](int32_t badAllocRow, std::vector<int32_t> failingRows) {
        return [=](std::size_t, int32_t first, int32_t count, uint8_t* out) {
            for (int32_t j = first; j < first + count; ++j) {
                if (j == badAllocRow) {
                    throw std::bad_alloc();
                }
                if (std::find(failingRows.begin(), failingRows.end(), j) != failingRows.end()) {
                    throw Platform::InvalidOperationException("row " + std::to_string(j));
                }
                out[j - first] = 'x';
            }
        };
    };
    EXPECT_THROW(ResultTextColumn(firstRows, rowCounts, 3 * B, widths, failAt(2 * B + 5, {}), 1 << 30), std::bad_alloc);
    try {
        ResultTextColumn(firstRows, rowCounts, 3 * B, widths, failAt(-1, {2 * B + 1, B + 7, B + 8}), 1 << 30);
        ADD_FAILURE() << "no error";
    } catch (const Platform::InvalidOperationException& error) {
        EXPECT_EQ(error.Message(), "row " + std::to_string(B + 7));
    }
}

TEST(ResultTextColumnTest, LayoutsThatDoNotTileTheRowsAndOversizedRowsAreRefused)
{
    const auto write = [](std::size_t, int32_t, int32_t, uint8_t*) {};
    const std::vector<int64_t> widths{1, 1};
    EXPECT_THROW(ResultTextColumn(std::vector<int32_t>{0, 2}, std::vector<int32_t>{3, 1}, 4, widths, write, 100),
                 Platform::InvalidOperationException);
    EXPECT_THROW(ResultTextColumn(std::vector<int32_t>{0, 3}, std::vector<int32_t>{3, 1}, 5, widths, write, 100),
                 Platform::InvalidOperationException);
    EXPECT_THROW(ResultTextColumn(std::vector<int32_t>{0, 3}, std::vector<int32_t>{3, 1}, 4, std::vector<int64_t>{1, 9}, write, 8),
                 Platform::InvalidOperationException);
    const ResultTextColumn column(std::vector<int32_t>{0, 3}, std::vector<int32_t>{3, 1}, 4, widths,
                                  [](std::size_t, int32_t, int32_t count, uint8_t* out) { std::memset(out, 'x', count); }, 100);
    EXPECT_THROW(column.Slice(3, 2), Platform::InvalidOperationException);
    EXPECT_THROW(column.Slice(0, 0), Platform::InvalidOperationException);
    EXPECT_EQ(Texts(column.Slice(3, 1)), std::vector<std::string>{"x"});
}

} // namespace
} // namespace Lumo::Factor::Native::Arrow
