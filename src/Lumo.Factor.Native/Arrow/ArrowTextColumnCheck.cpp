#include "Lumo.Factor.Native/Arrow/ArrowTextColumnCheck.h"

#include "Platform/Parallel.h"

#include <arrow/array.h>
#include <arrow/array/data.h>
#include <arrow/util/bitmap_ops.h>
#include <arrow/util/utf8.h>

#include <algorithm>
#include <atomic>

namespace Lumo::Factor::Native::Arrow {

arrow::Status ArrowTextColumnCheck::ValidateFull(const arrow::Array& column)
{
    if (column.type_id() == arrow::Type::STRING &&
        IsSoundUtf8(static_cast<const arrow::StringArray&>(column))) {
        return arrow::Status::OK();
    }
    return column.ValidateFull();
}

bool ArrowTextColumnCheck::IsSoundUtf8(const arrow::StringArray& column)
{
    const arrow::ArrayData& data = *column.data();
    const int64_t length = data.length;
    if (length < MinParallelRows || data.buffers.size() != 3 || data.buffers[1] == nullptr ||
        data.buffers[2] == nullptr || !data.buffers[1]->is_cpu() || !data.buffers[2]->is_cpu()) {
        return false;
    }
    // A declared null count must match the validity bitmap.
    const int64_t declared = data.null_count.load();
    if (declared != arrow::kUnknownNullCount) {
        const uint8_t* validity = data.buffers[0] != nullptr ? data.buffers[0]->data() : nullptr;
        const int64_t actual =
            validity != nullptr ? length - arrow::internal::CountSetBits(validity, data.offset, length) : 0;
        if (actual != declared) {
            return false;
        }
    }
    const int32_t* offsets = data.GetValues<int32_t>(1);
    const uint8_t* text = data.buffers[2]->data();
    const int64_t limit = data.buffers[2]->size();
    if (offsets[0] < 0) {
        return false;
    }
    arrow::util::InitializeUTF8();
    constexpr int64_t BlockRows = 1 << 16;
    std::atomic<bool> sound{true};
    Platform::ParallelFor(0, (length + BlockRows - 1) / BlockRows, -1, [&](int64_t block) {
        const int64_t end = std::min(length, (block + 1) * BlockRows);
        for (int64_t i = block * BlockRows; i < end && sound.load(std::memory_order_relaxed); ++i) {
            // Every offset follows the one before and stays within the data (a block checks its own
            // first offset too: the block before may not have been checked yet). Null cells are checked
            // as well, which is stricter than needed and only sends such a column to the serial check.
            const int32_t begin = offsets[i];
            const int32_t stop = offsets[i + 1];
            if (begin < 0 || stop < begin || stop > limit || !arrow::util::ValidateUTF8(text + begin, stop - begin)) {
                sound.store(false, std::memory_order_relaxed);
            }
        }
    });
    return sound.load();
}

} // namespace Lumo::Factor::Native::Arrow
