/*
 * Turns an import's per-instrument buffers into a workspace. Unless the contract is assumed,
 * BuildWorkspace first tests each instrument's dates for order in blocks on the pool and stably
 * sorts only the instruments that fail. It then dispatches on the alignment mode. Jagged keeps
 * each instrument's own rows and dates, either shared from the import arena or copied into blocks.
 * Union aligns every instrument onto one calendar of all distinct dates and fills missing
 * positions with NaN. Both add instruments in ordinal order through AddInstrument, which rejects
 * two names that collide once trimmed; every other mode throws.
 */
#include "Lumo.Factor.Native/Arrow/ArrowWorkspaceBuilder.h"

#include "Lumo.Factor.Core/FactorData.h"
#include "Platform/Exceptions.h"
#include "Platform/Parallel.h"
#include "Platform/ParallelConsecutive.h"
#include "Platform/SharedArray.h"
#include "Platform/SharedArrayBlock.h"
#include "Platform/SortedUnion.h"
#include "Platform/Text.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <numeric>

namespace Lumo::Factor::Native::Arrow {

namespace {

using Core::FactorData;
using Core::FactorWorkspace;
using Core::WorkspaceCrossInstrumentMode;
using Core::DataApi::FactorPanelAlignmentMode;

template <class Vector>
Vector Permuted(const Vector& values, const std::vector<std::size_t>& order)
{
    // The result uses the source's allocator, and position i takes values[order[i]].
    Vector result(values.get_allocator());
    result.reserve(values.size());
    for (const std::size_t index : order) {
        result.push_back(values[index]);
    }
    return result;
}

// Unread instrument texts on the contract path are stored untrimmed, so two of them
// can name one instrument once trimmed; adding the second would silently replace the first.
void AddInstrument(FactorWorkspace& workspace, const std::string& name, Core::FactorDataPtr data)
{
    // Only a name that is not blank and is already present gets here. The loop keeps the last
    // stored name equal to the trimmed name, ignoring case, for the message.
    if (!Platform::IsNullOrWhiteSpace(name) && workspace.Contains(name)) {
        const std::string_view trimmed = Platform::Trim(name);
        std::string existing;
        for (const std::string& stored : workspace.Instruments()) {
            if (Platform::EqualsIgnoreCase(stored, trimmed)) {
                existing = stored;
            }
        }
        throw Platform::InvalidDataException("Instrument '" + name + "' names the same instrument as '" + existing +
                                             "' once trimmed.");
    }
    workspace.Add(name, std::move(data));
}

// The value as an enumeration prints: its member name, or its number when it has none.
std::string AlignmentModeText(FactorPanelAlignmentMode mode)
{
    // Each named member returns its name; any other value falls through to its number.
    switch (mode) {
    case FactorPanelAlignmentMode::None:
        return "None";
    case FactorPanelAlignmentMode::Union:
        return "Union";
    case FactorPanelAlignmentMode::Intersection:
        return "Intersection";
    case FactorPanelAlignmentMode::Jagged:
        return "Jagged";
    }
    return std::to_string(static_cast<int32_t>(mode));
}

// Rows of one task of the date-order test.
constexpr std::size_t SortTestBlockRows = 1 << 16;

// What the arena may add to a list's own bytes (alignment).
constexpr std::size_t ListRoomSlack = 64;

// A list of the import's arena shared as it stands; it keeps the arena alive.
template <class T>
Platform::SharedArray<T> ShareList(const std::shared_ptr<Platform::BlockArena>& arena, const Platform::ArenaVector<T>& list)
{
    // The pointer owns the arena but points at the list's data, so the shared array keeps the
    // whole arena alive.
    return Platform::SharedArray<T>::Adopt(std::shared_ptr<const T[]>(arena, list.data()), list.size());
}

// Names and columns are paired by position, so columns needs at least one entry per source field.
FactorData::FieldList MakeFields(const std::vector<std::string>& sourceFields,
                                 std::vector<Platform::SharedArray<double>> columns)
{
    FactorData::FieldList fields;
    fields.reserve(sourceFields.size());
    for (std::size_t f = 0; f < sourceFields.size(); ++f) {
        fields.emplace_back(sourceFields[f], std::move(columns[f]));
    }
    return fields;
}

} // namespace

std::shared_ptr<FactorWorkspace> ArrowWorkspaceBuilder::BuildWorkspace(InstrumentBufferMap& buffers,
                                                                      const std::vector<std::string>& sourceFields,
                                                                      FactorPanelAlignmentMode alignmentMode,
                                                                      bool assumeContract)
{
    // With the contract assumed, rows are taken to be date-ordered, and neither the test nor the
    // sort runs.
    if (!assumeContract) {
        const auto& arrival = buffers.InArrivalOrder();
        std::vector<std::size_t> lengths;
        lengths.reserve(arrival.size());
        for (const auto& entry : arrival) {
            lengths.push_back(entry.second->Dates.size());
        }
        // The order is tested in blocks of rows, so that one long instrument is tested on every
        // processor; a block also compares its first date with the one before it.
        std::vector<std::atomic<bool>> unsorted(arrival.size());
        Platform::ParallelForBlocks(lengths, SortTestBlockRows, [&](std::size_t k, std::size_t first, std::size_t end) {
            // A block starts one row early, so that the pair crossing the block boundary is tested
            // as well.
            const std::size_t from = first == 0 ? 0 : first - 1;
            if (!IsSortedByDate(std::span<const int64_t>(arrival[k].second->Dates.data() + from, end - from))) {
                unsorted[k].store(true, std::memory_order_relaxed);
            }
        });
        // Only instruments that failed the test are sorted, each by one task.
        Platform::ParallelFor(0, static_cast<int64_t>(arrival.size()), -1, [&](int64_t k) {
            if (unsorted[static_cast<std::size_t>(k)].load(std::memory_order_relaxed)) {
                StableSortByDate(*arrival[static_cast<std::size_t>(k)].second);
            }
        });
    }
    // Only Union and Jagged are built. Any other mode, None and Intersection included, throws with
    // its name or number as the actual value.
    switch (alignmentMode) {
    case FactorPanelAlignmentMode::Union:
        return BuildUnionWorkspace(buffers, sourceFields);
    case FactorPanelAlignmentMode::Jagged:
        return BuildJaggedWorkspace(buffers, sourceFields);
    default:
        throw Platform::ArgumentOutOfRangeException::WithActualText(
            "alignmentMode", AlignmentModeText(alignmentMode), "Specified argument was out of the range of valid values.");
    }
}

std::shared_ptr<FactorWorkspace> ArrowWorkspaceBuilder::BuildJaggedWorkspace(InstrumentBufferMap& buffers,
                                                                            const std::vector<std::string>& sourceFields)
{
    // Instruments are added in ordinal order. Their lists are shared where they stand when they
    // fill the arena's room with little to spare; otherwise (rows that arrived in many small
    // pieces leave the room of reallocated lists behind) they are copied out on the pool, each
    // field of every instrument into one block, and the arena is freed with the buffers.
    const auto ordered = buffers.InOrdinalOrder();
    std::vector<std::size_t> lengths;
    lengths.reserve(ordered.size());
    std::size_t listBytes = 0;
    bool everyInstrumentHasRows = true;
    for (const auto& [name, buffer] : ordered) {
        lengths.push_back(buffer->Dates.size());
        // Estimated room per instrument: one list per field plus the dates, each holding rows
        // times eight bytes plus slack. With 2 fields and 1000 rows that is 3 × (8000 + 64) =
        // 24192 bytes.
        listBytes += (sourceFields.size() + 1) * (buffer->Dates.size() * sizeof(double) + ListRoomSlack);
        everyInstrumentHasRows = everyInstrumentHasRows && !buffer->Dates.empty();
    }
    const std::shared_ptr<Platform::BlockArena>& arena = buffers.Arena();
    std::vector<Core::FactorDataPtr> data(ordered.size());
    // Lists are shared in place only when every instrument has rows and the arena has taken at
    // most an eighth more than the estimate. An empty instrument, or much room left behind, sends
    // the import down the copy path.
    if (everyInstrumentHasRows && arena->BytesTaken() <= listBytes + listBytes / 8) {
        arena->Seal();
        Platform::ParallelFor(0, static_cast<int64_t>(ordered.size()), -1, [&](int64_t instrument) {
            const auto k = static_cast<std::size_t>(instrument);
            const auto& [name, buffer] = ordered[k];
            std::vector<Platform::SharedArray<double>> columns;
            columns.reserve(sourceFields.size());
            for (const auto& values : buffer->Values) {
                columns.push_back(ShareList(arena, values));
            }
            data[k] = std::make_shared<const FactorData>(MakeFields(sourceFields, std::move(columns)), name,
                                                         ShareList(arena, buffer->Dates));
        });
    }
    else {
        // One block for dates and one per field, each cut into one slice per instrument by its
        // length.
        const Platform::SharedArrayBlock<int64_t> dateBlock(lengths);
        std::vector<Platform::SharedArrayBlock<double>> fieldBlocks;
        fieldBlocks.reserve(sourceFields.size());
        for (std::size_t f = 0; f < sourceFields.size(); ++f) {
            fieldBlocks.emplace_back(lengths);
        }
        Platform::ParallelForConsecutive(lengths, Platform::EightByteValuesPerHugePage, [&](std::size_t k) {
            const auto& [name, buffer] = ordered[k];
            std::copy(buffer->Dates.begin(), buffer->Dates.end(), dateBlock.Data(k));
            std::vector<Platform::SharedArray<double>> columns;
            columns.reserve(sourceFields.size());
            for (std::size_t f = 0; f < sourceFields.size(); ++f) {
                std::copy(buffer->Values[f].begin(), buffer->Values[f].end(), fieldBlocks[f].Data(k));
                columns.push_back(fieldBlocks[f].Share(k));
            }
            data[k] = std::make_shared<const FactorData>(MakeFields(sourceFields, std::move(columns)), name,
                                                         dateBlock.Share(k));
            // Each buffer is released once its rows are copied out, during the parallel loop.
            buffer->Release();
        });
    }
    // Instruments are added serially, because AddInstrument checks the workspace for collisions.
    auto workspace = std::make_shared<FactorWorkspace>(WorkspaceCrossInstrumentMode::JaggedProjected);
    for (std::size_t k = 0; k < ordered.size(); ++k) {
        AddInstrument(*workspace, ordered[k].first, std::move(data[k]));
    }
    return workspace;
}

std::shared_ptr<FactorWorkspace> ArrowWorkspaceBuilder::BuildUnionWorkspace(InstrumentBufferMap& buffers,
                                                                           const std::vector<std::string>& sourceFields)
{
    const auto& arrival = buffers.InArrivalOrder();
    std::vector<std::vector<int64_t>> uniqueDates(arrival.size());
    // Each instrument's distinct dates in ascending order; unsorted dates are sorted in a copy, so
    // the buffer itself is left unchanged.
    Platform::ParallelFor(0, static_cast<int64_t>(arrival.size()), -1, [&](int64_t k) {
        const auto& dates = arrival[static_cast<std::size_t>(k)].second->Dates;
        if (IsSortedByDate(dates)) {
            uniqueDates[static_cast<std::size_t>(k)] = BuildSortedUniqueDates(dates);
            return;
        }
        // Rows promised in date order that are not: the calendar still holds each date once, in order.
        std::vector<int64_t> sorted(dates.begin(), dates.end());
        std::sort(sorted.begin(), sorted.end());
        uniqueDates[static_cast<std::size_t>(k)] = BuildSortedUniqueDates(sorted);
    });
    // One calendar that every instrument's FactorData shares.
    const auto calendar = Platform::SharedArray<int64_t>::Copy(Platform::UnionOfSortedLists(std::move(uniqueDates)));
    const std::size_t n = calendar.size();

    // Instruments are aligned on the pool and added in ordinal order.
    const auto ordered = buffers.InOrdinalOrder();
    std::vector<Core::FactorDataPtr> data(ordered.size());
    Platform::ParallelFor(0, static_cast<int64_t>(ordered.size()), -1, [&](int64_t k) {
        const auto& [name, buffer] = ordered[static_cast<std::size_t>(k)];
        const auto& dates = buffer->Dates;
        const std::size_t rows = dates.size();
        // Position j of the calendar takes the instrument's last row with that date.
        std::vector<std::size_t> sourceRow(n, std::numeric_limits<std::size_t>::max());
        std::size_t i = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const int64_t t = calendar[j];
            // A two-pointer walk over dates and calendar. Calendar 1, 2, 3 with dates 1, 1, 3
            // gives source rows 1, none, 2: the second row dated 1 wins, and position 1 is left
            // without a row.
            while (i < rows && dates[i] < t) {
                ++i;
            }
            if (i >= rows || dates[i] != t) {
                continue;
            }
            while (i + 1 < rows && dates[i + 1] == t) {
                ++i;
            }
            sourceRow[j] = i;
            ++i;
        }
        std::vector<Platform::SharedArray<double>> columns;
        columns.reserve(sourceFields.size());
        for (const auto& values : buffer->Values) {
            columns.push_back(Platform::SharedArray<double>::Build(n, [&](double* out) {
                for (std::size_t j = 0; j < n; ++j) {
                    // A position without a row gets a quiet NaN in every field.
                    out[j] = sourceRow[j] == std::numeric_limits<std::size_t>::max()
                                 ? std::numeric_limits<double>::quiet_NaN()
                                 : values[sourceRow[j]];
                }
            }));
        }
        data[static_cast<std::size_t>(k)] = std::make_shared<const FactorData>(MakeFields(sourceFields, std::move(columns)), name, calendar);
        // The buffer is released once its columns are built.
        buffer->Release();
    });
    auto workspace = std::make_shared<FactorWorkspace>(WorkspaceCrossInstrumentMode::UnionAligned);
    for (std::size_t k = 0; k < ordered.size(); ++k) {
        AddInstrument(*workspace, ordered[k].first, std::move(data[k]));
    }
    return workspace;
}

// Non-decreasing counts as sorted, so equal adjacent dates pass; an empty or single-row list is
// sorted.
bool ArrowWorkspaceBuilder::IsSortedByDate(std::span<const int64_t> dates)
{
    for (std::size_t i = 1; i < dates.size(); ++i) {
        if (dates[i] < dates[i - 1]) {
            return false;
        }
    }
    return true;
}

void ArrowWorkspaceBuilder::StableSortByDate(InstrumentBuffer& buffer)
{
    std::vector<std::size_t> order(buffer.Dates.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A stable sort keeps rows with equal dates in arrival order, which decides the row that Union
    // takes for a repeated date.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buffer.Dates[a] < buffer.Dates[b]; });
    buffer.Dates = Permuted(buffer.Dates, order);
    for (auto& values : buffer.Values) {
        values = Permuted(values, order);
    }
}

// Drops only consecutive repeats, so the input must be sorted for every date to appear once.
std::vector<int64_t> ArrowWorkspaceBuilder::BuildSortedUniqueDates(std::span<const int64_t> dates)
{
    std::vector<int64_t> unique;
    for (const int64_t date : dates) {
        if (unique.empty() || unique.back() != date) {
            unique.push_back(date);
        }
    }
    return unique;
}

} // namespace Lumo::Factor::Native::Arrow
