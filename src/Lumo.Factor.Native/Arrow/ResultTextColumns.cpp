#include "Lumo.Factor.Native/Arrow/ResultTextColumns.h"

#include "Lumo.Factor.Native/Arrow/NativeLoadedState.h"
#include "Lumo.Factor.Native/Arrow/ResultColumnBuilders.h"
#include "Platform/DateTime.h"
#include "Platform/Exceptions.h"
#include "Platform/Parallel.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace Lumo::Factor::Native::Arrow {

const ResultTextColumns::Columns& ResultTextColumns::Get(const NativeLoadedState& state) const
{
    const std::lock_guard lock(mutex_);
    if (columns_ == nullptr) {
        columns_ = Build(state);
    }
    return *columns_;
}

std::unique_ptr<const ResultTextColumns::Columns> ResultTextColumns::Build(const NativeLoadedState& state)
{
    const std::size_t instruments = state.Instruments.size();
    if (state.DateIndexes.size() != instruments) {
        throw Platform::InvalidOperationException("Factor result layout does not match the loaded dataset.");
    }
    for (std::size_t k = 0; k < instruments && k < state.RowCounts.size(); ++k) {
        if (state.DateIndexes[k].size() < static_cast<std::size_t>(std::max(0, state.RowCounts[k]))) {
            throw Platform::InvalidOperationException("Factor result layout does not match the loaded dataset.");
        }
    }

    // The calendar's texts, one after another; rows copy theirs by date position.
    constexpr std::size_t Width = Platform::DateTimeTextLength;
    const std::vector<int64_t>& calendar = state.AnalysisDates;
    std::vector<char> calendarTexts(calendar.size() * Width);
    constexpr int64_t BlockDates = 4096;
    const auto dates = static_cast<int64_t>(calendar.size());
    Platform::ParallelFor(0, (dates + BlockDates - 1) / BlockDates, -1, [&](int64_t block) {
        const int64_t end = std::min(dates, (block + 1) * BlockDates);
        for (int64_t i = block * BlockDates; i < end; ++i) {
            const std::string text = Platform::FormatDateTime(calendar[static_cast<std::size_t>(i)]);
            std::memcpy(calendarTexts.data() + static_cast<std::size_t>(i) * Width, text.data(), Width);
        }
    });

    std::atomic<bool> outOfCalendar = false;
    ResultTextColumn dateColumn(
        state.RowOffsets, state.RowCounts, state.TotalRows, std::vector<int64_t>(instruments, static_cast<int64_t>(Width)),
        [&](std::size_t k, int32_t first, int32_t count, uint8_t* out) {
            const std::vector<int32_t>& indexes = state.DateIndexes[k];
            for (int32_t j = first; j < first + count; ++j) {
                const auto position = static_cast<std::size_t>(static_cast<uint32_t>(indexes[static_cast<std::size_t>(j)]));
                if (position >= calendar.size()) {
                    outOfCalendar = true;
                    return;
                }
                std::memcpy(out, calendarTexts.data() + position * Width, Width);
                out += Width;
            }
        },
        ResultColumnBuilders::MaxTextBytes);
    if (outOfCalendar) {
        throw Platform::InvalidOperationException("Result text position is out of bounds.");
    }

    std::vector<int64_t> nameWidths(instruments);
    for (std::size_t k = 0; k < instruments; ++k) {
        nameWidths[k] = static_cast<int64_t>(state.Instruments[k].size());
    }
    ResultTextColumn instrumentColumn(state.RowOffsets, state.RowCounts, state.TotalRows, std::move(nameWidths),
                                      [&](std::size_t k, int32_t, int32_t count, uint8_t* out) {
                                          const std::string& name = state.Instruments[k];
                                          for (int32_t j = 0; j < count; ++j) {
                                              std::memcpy(out, name.data(), name.size());
                                              out += name.size();
                                          }
                                      },
                                      ResultColumnBuilders::MaxTextBytes);
    return std::make_unique<const Columns>(Columns{std::move(dateColumn), std::move(instrumentColumn)});
}

} // namespace Lumo::Factor::Native::Arrow
