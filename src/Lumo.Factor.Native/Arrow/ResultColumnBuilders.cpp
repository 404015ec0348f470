#include "Lumo.Factor.Native/Arrow/ResultColumnBuilders.h"

#include "Lumo.Factor.Native/Arrow/ResultArrowStatus.h"
#include "Platform/DateTime.h"
#include "Platform/Exceptions.h"
#include "Platform/Parallel.h"
#include "Platform/ParallelConsecutive.h"
#include "Platform/SharedArrayBlock.h"

#include <arrow/array/builder_binary.h>
#include <arrow/array/builder_primitive.h>
#include <arrow/buffer.h>
#include <arrow/type.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

namespace Lumo::Factor::Native::Arrow {
namespace {

// A read-only view of shared memory that holds the memory for its own lifetime.
class SharedColumnBuffer final : public arrow::Buffer {
public:
    SharedColumnBuffer(std::shared_ptr<const void> owner, const void* data, int64_t bytes)
        : arrow::Buffer(static_cast<const uint8_t*>(data), bytes), owner_(std::move(owner))
    {
    }

private:
    std::shared_ptr<const void> owner_;
};

// Uninitialised memory for a text column that many threads write at once (in huge pages when large).
template <class T>
std::pair<std::shared_ptr<arrow::Buffer>, T*> AllocateTextBuffer(int64_t count)
{
    const auto length = static_cast<std::size_t>(count);
    const Platform::SharedArrayBlock<T> block(std::span<const std::size_t>(&length, 1));
    const Platform::SharedArray<T> memory = block.Share(0);
    return {std::make_shared<SharedColumnBuffer>(memory.Buffer(), memory.data(), count * static_cast<int64_t>(sizeof(T))),
            block.Data(0)};
}

template <class Format>
std::shared_ptr<arrow::Array> BuildTextArray(std::span<const int64_t> ticks, int64_t textLength, Format format)
{
    arrow::StringBuilder builder;
    ResultArrowStatus::ThrowIfFailed(builder.Reserve(static_cast<int64_t>(ticks.size())));
    ResultArrowStatus::ThrowIfFailed(builder.ReserveData(static_cast<int64_t>(ticks.size()) * textLength));
    for (int64_t value : ticks) {
        ResultArrowStatus::ThrowIfFailed(builder.Append(format(value)));
    }
    return ResultArrowStatus::ValueOrThrow(builder.Finish());
}

} // namespace

std::shared_ptr<arrow::Array> ResultColumnBuilders::BuildStringArray(std::span<const std::string> texts)
{
    int64_t bytes = 0;
    for (const std::string& text : texts) {
        bytes += static_cast<int64_t>(text.size());
    }
    arrow::StringBuilder builder;
    ResultArrowStatus::ThrowIfFailed(builder.Reserve(static_cast<int64_t>(texts.size())));
    ResultArrowStatus::ThrowIfFailed(builder.ReserveData(bytes));
    for (const std::string& text : texts) {
        ResultArrowStatus::ThrowIfFailed(builder.Append(text));
    }
    return ResultArrowStatus::ValueOrThrow(builder.Finish());
}

std::shared_ptr<arrow::Array> ResultColumnBuilders::BuildStringArray(std::span<const std::string> texts, std::span<const int32_t> positions)
{
    // Blocks of rows on the pool: one pass sums each block's bytes, a short serial pass turns the
    // sums into the blocks' starts, a second pass writes offsets and bytes.
    // A block's offsets fill a huge page, so that no two threads first touch one page.
    constexpr auto BlockRows = static_cast<int64_t>(Platform::EightByteValuesPerHugePage * 2);
    const auto rows = static_cast<int64_t>(positions.size());
    const int64_t blocks = (rows + BlockRows - 1) / BlockRows;
    std::vector<int64_t> blockStarts(static_cast<std::size_t>(blocks) + 1, 0);
    std::atomic<bool> outOfBounds = false;
    Platform::ParallelFor(0, blocks, -1, [&](int64_t block) {
        const int64_t end = std::min(rows, (block + 1) * BlockRows);
        int64_t bytes = 0;
        for (int64_t row = block * BlockRows; row < end; ++row) {
            const int32_t position = positions[static_cast<std::size_t>(row)];
            if (position < 0 || static_cast<std::size_t>(position) >= texts.size()) {
                outOfBounds = true;
                return;
            }
            bytes += static_cast<int64_t>(texts[static_cast<std::size_t>(position)].size());
        }
        blockStarts[static_cast<std::size_t>(block) + 1] = bytes;
    });
    if (outOfBounds) {
        throw Platform::InvalidOperationException("Result text position is out of bounds.");
    }
    for (std::size_t block = 1; block < blockStarts.size(); ++block) {
        blockStarts[block] += blockStarts[block - 1];
    }
    const int64_t totalBytes = blockStarts.back();
    if (totalBytes > MaxTextBytes) {
        throw Platform::InvalidOperationException("Result text column holds more than 2147483646 bytes.");
    }
    auto [offsets, offsetsOut] = AllocateTextBuffer<int32_t>(rows + 1);
    auto [data, dataOut] = AllocateTextBuffer<uint8_t>(totalBytes);
    offsetsOut[rows] = static_cast<int32_t>(totalBytes);
    Platform::ParallelFor(0, blocks, -1, [&](int64_t block) {
        const int64_t end = std::min(rows, (block + 1) * BlockRows);
        int64_t offset = blockStarts[static_cast<std::size_t>(block)];
        for (int64_t row = block * BlockRows; row < end; ++row) {
            const std::string& text = texts[static_cast<std::size_t>(positions[static_cast<std::size_t>(row)])];
            offsetsOut[row] = static_cast<int32_t>(offset);
            std::memcpy(dataOut + offset, text.data(), text.size());
            offset += static_cast<int64_t>(text.size());
        }
    });
    return std::make_shared<arrow::StringArray>(rows, std::move(offsets), std::move(data));
}

std::shared_ptr<arrow::Array> ResultColumnBuilders::BuildDateTimeTextArray(std::span<const int64_t> ticks)
{
    return BuildTextArray(ticks, 19, [](int64_t value) { return Platform::FormatDateTime(value); });
}

std::shared_ptr<arrow::Array> ResultColumnBuilders::BuildDateTextArray(std::span<const int64_t> ticks)
{
    return BuildTextArray(ticks, 10, [](int64_t value) { return Platform::FormatDate(value); });
}

std::shared_ptr<arrow::Array> ResultColumnBuilders::BuildDoubleArray(std::span<const double> values)
{
    arrow::DoubleBuilder builder;
    // An empty span may carry a null data pointer, which the builder would hand to memcpy.
    if (!values.empty()) {
        ResultArrowStatus::ThrowIfFailed(builder.AppendValues(values.data(), static_cast<int64_t>(values.size())));
    }
    return ResultArrowStatus::ValueOrThrow(builder.Finish());
}

std::shared_ptr<arrow::Array> ResultColumnBuilders::BuildDoubleArray(const Platform::SharedArray<double>& column, int64_t start, int64_t count)
{
    if (start < 0 || count < 0 || static_cast<uint64_t>(start) + static_cast<uint64_t>(count) > column.size()) {
        throw Platform::InvalidOperationException("Result column range is out of bounds.");
    }
    auto buffer = std::make_shared<SharedColumnBuffer>(column.Buffer(), column.data() + start,
                                                       count * static_cast<int64_t>(sizeof(double)));
    return std::make_shared<arrow::DoubleArray>(count, std::move(buffer));
}

std::shared_ptr<arrow::Array> ResultColumnBuilders::BuildInt32Array(std::span<const int32_t> values)
{
    arrow::Int32Builder builder;
    // An empty span may carry a null data pointer, which the builder would hand to memcpy.
    if (!values.empty()) {
        ResultArrowStatus::ThrowIfFailed(builder.AppendValues(values.data(), static_cast<int64_t>(values.size())));
    }
    return ResultArrowStatus::ValueOrThrow(builder.Finish());
}

} // namespace Lumo::Factor::Native::Arrow
