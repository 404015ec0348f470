#include "Lumo.Factor.Native/Arrow/ResultTextColumn.h"

#include "Platform/Exceptions.h"

#include <arrow/array.h>
#include <gtest/gtest.h>

#include <cstring>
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
