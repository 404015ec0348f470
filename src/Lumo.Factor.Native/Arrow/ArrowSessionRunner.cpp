/*
 * Imports an Arrow stream batch by batch into per-instrument buffers, builds a workspace from
 * them, optionally adds computed fields, and lays the result out as a loaded state. The calls run
 * in that order: ImportWorkspace, then ApplyComputedFields, then BuildLoadedState. ImportWorkspace
 * fixes the source fields from the first batch's schema. Each batch goes through the contract
 * readers when they accept its column types, or else through the checked readers in
 * ReadRowsInRuns. That reader fills buffer slots in parallel, and on any failure it reruns the
 * batch row by row. BuildLoadedState uses BuildSortedAnalysisDates for the shared calendar and
 * maps every row onto it.
 */
#include "Lumo.Factor.Native/Arrow/ArrowSessionRunner.h"

#include "Lumo.Factor.Native/Arrow/ArrowCellReader.h"
#include "Lumo.Factor.Native/Arrow/ArrowComputedFields.h"
#include "Lumo.Factor.Native/Arrow/ArrowInputStream.h"
#include "Lumo.Factor.Native/Arrow/ArrowWorkspaceBuilder.h"
#include "Lumo.Factor.Native/Arrow/InstrumentBufferMap.h"
#include "Platform/Checked.h"
#include "Platform/Exceptions.h"
#include "Platform/NumberFormat.h"
#include "Platform/Parallel.h"
#include "Platform/ParallelConsecutive.h"
#include "Platform/SortedUnion.h"
#include "Platform/Text.h"

#include <arrow/array.h>
#include <arrow/record_batch.h>
#include <arrow/type.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

namespace Lumo::Factor::Native::Arrow {

ImportedWorkspace ArrowSessionRunner::ImportWorkspace(ArrowArrayStream* stream, std::string_view dateColumn,
                                                      std::string_view instrumentColumn,
                                                      Core::DataApi::FactorPanelAlignmentMode alignmentMode,
                                                      bool assumeContract)
{
    ArrowInputStream input(stream);
    std::vector<std::string> sourceFields;
    // Only the first batch's schema decides the source fields and the buffer map's field count.
    // Later batches look each field up by name in their own schema, so their column order may
    // differ.
    bool sourceFieldsKnown = false;
    std::unique_ptr<InstrumentBufferMap> buffers;
    // Stream row of the current batch's first row, advanced after each batch, so that errors name
    // rows counted over the whole stream.
    int64_t rowBase = 0;
    while (const std::shared_ptr<arrow::RecordBatch> batch = input.ReadNext()) {
        const arrow::Schema& schema = *batch->schema();
        const int dateIndex = ArrowCellReader::FindArrowFieldIndex(schema, dateColumn);
        const int instrumentIndex = ArrowCellReader::FindArrowFieldIndex(schema, instrumentColumn);
        if (!sourceFieldsKnown) {
            sourceFields = ArrowCellReader::DiscoverSourceFields(schema, dateIndex, instrumentIndex);
            if (sourceFields.empty()) {
                throw Platform::InvalidDataException(
                    "Input Arrow stream must contain at least one numeric field besides index columns.");
            }
            sourceFieldsKnown = true;
            buffers = std::make_unique<InstrumentBufferMap>(sourceFields.size());
        }
        std::vector<int> valueIndexes;
        valueIndexes.reserve(sourceFields.size());
        for (const std::string& field : sourceFields) {
            valueIndexes.push_back(ArrowCellReader::FindArrowFieldIndex(schema, field));
        }
        // Without assumeContract the contract readers are never tried. With it, a false return (no
        // contract reader for these column types) falls back to the checked readers. An exception
        // from the contract read propagates as it is.
        if (!assumeContract || !TryReadContractRows(*batch, rowBase, dateIndex, instrumentIndex, valueIndexes,
                                                    sourceFields, dateColumn, instrumentColumn, *buffers)) {
            ReadRowsInRuns(*batch, rowBase, dateIndex, instrumentIndex, valueIndexes, sourceFields, dateColumn,
                           instrumentColumn, std::nullopt, *buffers);
        }
        rowBase += batch->num_rows();
    }
    // Buffers are null when the stream had no batch, and empty when every batch had zero rows.
    if (!buffers || buffers->Empty()) {
        throw Platform::InvalidDataException("Input Arrow stream did not contain any rows.");
    }
    ImportedWorkspace imported;
    // assumeContract is passed on; with it, the builder skips its date-order test and sort.
    imported.Workspace = ArrowWorkspaceBuilder::BuildWorkspace(*buffers, sourceFields, alignmentMode, assumeContract);
    imported.SourceFields = std::move(sourceFields);
    return imported;
}

namespace {

// Rows of one task of the loaded state's passes over every instrument's dates.
constexpr std::size_t DateBlockRows = 1 << 16;

// Each instrument's date count, used as the row lengths that ParallelForBlocks splits into blocks.
std::vector<std::size_t> DateLengths(const std::vector<Core::FactorDataPtr>& instrumentData)
{
    std::vector<std::size_t> lengths;
    lengths.reserve(instrumentData.size());
    for (const Core::FactorDataPtr& data : instrumentData) {
        lengths.push_back(data->Dates().size());
    }
    return lengths;
}

// Raw pointers into the batch's columns; they stay valid only while the batch does.
std::vector<const arrow::Array*> ValueColumns(const arrow::RecordBatch& batch, const std::vector<int>& valueIndexes)
{
    std::vector<const arrow::Array*> values;
    values.reserve(valueIndexes.size());
    for (const int index : valueIndexes) {
        values.push_back(batch.column(index).get());
    }
    return values;
}

// The contract takes a name as it stands; the checked reader trims it and refuses it empty.
std::string_view InstrumentName(std::string_view text, bool contract, std::string_view instrumentColumn)
{
    // Contract names are kept untrimmed, so that AddInstrument later rejects two of them that
    // collide once trimmed.
    if (contract) {
        return text;
    }
    // A name that is only whitespace trims to empty and is refused.
    const std::string_view name = Platform::Trim(text);
    if (name.empty()) {
        throw Platform::InvalidDataException("Column " + std::string(instrumentColumn) + " contains empty symbol.");
    }
    return name;
}

} // namespace

void ArrowSessionRunner::ReadRowsInRuns(const arrow::RecordBatch& batch, int64_t rowBase, int dateIndex,
                                        int instrumentIndex,
                                        const std::vector<int>& valueIndexes,
                                        const std::vector<std::string>& sourceFields, std::string_view dateColumn,
                                        std::string_view instrumentColumn, std::optional<ContractDateKind> contract,
                                        InstrumentBufferMap& buffers)
{
    // Everything below sits in one try block, so any failure, from the pool or from a reader,
    // reaches the row-by-row rerun in the catch.
    try {
        const arrow::Array& instruments = *batch.column(instrumentIndex);
        const arrow::Array& dates = *batch.column(dateIndex);
        std::vector<const arrow::Array*> values = ValueColumns(batch, valueIndexes);
        const int64_t rows = batch.num_rows();
        // Blocks of rows on the pool, for the instrument scan and for every column.
        constexpr int64_t BlockRows = 1 << 16;
        // Number of blocks, rounded up: 150000 rows give 3 blocks of 65536, 65536 and 18928 rows.
        // Zero rows give zero blocks, so no pool task runs.
        const int64_t blocks = (rows + BlockRows - 1) / BlockRows;
        // The whole batch's dates are checked for nulls before any pool work.
        ArrowCellReader::EnsureNoNullDates(dates, 0, rows, dateColumn, rowBase);

        // The rows whose instrument text differs from the row before, found block by block on
        // the pool; a name is looked up only there, in row order.
        // The checked reader's error for a column that holds no text comes first: the scan
        // below reads the column without checks.
        if (rows > 0 && !contract) {
            ArrowCellReader::ReadArrowString(instruments, 0, instrumentColumn);
        }
        std::vector<std::vector<int64_t>> changes(static_cast<std::size_t>(blocks));
        // Each block records the rows whose text differs from the row before. A block's first row
        // is compared with the last row of the block before it, so a run that crosses a block
        // boundary is not split. Row 0 always counts as a change.
        Platform::ParallelFor(0, blocks, -1, [&](int64_t block) {
            const int64_t first = block * BlockRows;
            const int64_t end = std::min(rows, first + BlockRows);
            std::vector<int64_t>& found = changes[static_cast<std::size_t>(block)];
            // Block 0 starts from an empty view, but the row == 0 test records row 0 whatever its
            // text is.
            std::string_view previous = first == 0 ? std::string_view() : ArrowCellReader::ReadContractString(instruments, first - 1);
            for (int64_t row = first; row < end; ++row) {
                const std::string_view text = ArrowCellReader::ReadContractString(instruments, row);
                if (row == 0 || text != previous) {
                    found.push_back(row);
                }
                previous = text;
            }
        });

        // Consecutive rows of one instrument form a run; its rows go to consecutive slots.
        struct Run {
            // Batch row where the run starts; runs are appended in increasing FirstRow.
            int64_t FirstRow;
            InstrumentBuffer* Buffer;
            // Index in the buffer's lists where FirstRow's values go: the rows that buffer already
            // holds, plus its earlier runs in this batch.
            std::size_t FirstSlot;
        };
        // Each instrument of the batch with its row count once the batch's rows so far are added.
        struct Grown {
            InstrumentBuffer* Buffer;
            std::size_t Size;
        };
        std::vector<Grown> grown;
        std::unordered_map<InstrumentBuffer*, std::size_t> grownIndex;
        // The position in grown for each spelling met in the batch, by its bytes as they stand: most
        // changes (rows in date order change instrument on every row) need no ignore-case lookup.
        std::unordered_map<std::string_view, std::size_t> spellings;
        std::size_t changeCount = 0;
        // The total number of change rows bounds the number of runs, so runs is reserved once.
        for (const std::vector<int64_t>& found : changes) {
            changeCount += found.size();
        }
        std::vector<Run> runs;
        runs.reserve(changeCount);
        std::size_t current = 0;
        for (const std::vector<int64_t>& found : changes) {
            for (const int64_t row : found) {
                const std::string_view text = ArrowCellReader::ReadContractString(instruments, row);
                auto spelling = spellings.find(text);
                if (spelling == spellings.end()) {
                    // GetOrCreate is called only for a spelling not yet seen in this batch.
                    InstrumentBuffer& buffer =
                        buffers.GetOrCreate(InstrumentName(text, contract.has_value(), instrumentColumn));
                    // Two spellings that reach one buffer share one Grown entry. A buffer new to
                    // the batch starts at its current size, which holds the rows from earlier
                    // batches.
                    const auto index = grownIndex.try_emplace(&buffer, grown.size()).first->second;
                    if (index == grown.size()) {
                        grown.push_back(Grown{&buffer, buffer.Dates.size()});
                    }
                    spelling = spellings.emplace(text, index).first;
                }
                const std::size_t next = spelling->second;
                // A new run starts only when the buffer changes, so consecutive rows under two
                // spellings of one buffer stay one run. Example: A holds 10 rows; batch rows 0-2
                // are A, 3-4 are B (new), 5-6 are A. This gives Run{0,A,10}, A.Size 13,
                // Run{3,B,0}, B.Size 2, Run{5,A,13}, and finally A.Size 15.
                if (runs.empty() || runs.back().Buffer != grown[next].Buffer) {
                    if (!runs.empty()) {
                        // Closes the previous run: its buffer's size becomes the run's first slot
                        // plus its row count.
                        grown[current].Size = runs.back().FirstSlot + static_cast<std::size_t>(row - runs.back().FirstRow);
                    }
                    current = next;
                    runs.push_back(Run{row, grown[next].Buffer, grown[next].Size});
                }
            }
        }
        if (!runs.empty()) {
            // The last run ends at the batch's final row.
            grown[current].Size = runs.back().FirstSlot + static_cast<std::size_t>(rows - runs.back().FirstRow);
        }
        // Text dates are parsed in row order: a local time's offset is the C library's to choose.
        const bool textDates =
            !contract && (dates.type_id() == arrow::Type::STRING || dates.type_id() == arrow::Type::STRING_VIEW);
        // Sized to zero when dates are not text, so no storage is taken.
        Platform::UninitializedVector<int64_t> parsedDates(textDates ? static_cast<std::size_t>(rows) : 0);
        if (textDates) {
            ArrowCellReader::ReadArrowDateTimes(dates, 0, rows, parsedDates.data(), dateColumn);
        }

        // Each buffer is resized once, to its final size, before the fill below, which writes
        // through data() plus a slot and so needs the room to exist. Distinct Grown entries mean
        // no two tasks resize one buffer.
        Platform::ParallelFor(0, static_cast<int64_t>(grown.size()), -1, [&](int64_t k) {
            const Grown& entry = grown[static_cast<std::size_t>(k)];
            entry.Buffer->Dates.resize(entry.Size);
            for (auto& list : entry.Buffer->Values) {
                list.resize(entry.Size);
            }
        });
        // Column values.size() is the date column. Each run's rows of a block are read in one piece.
        Platform::ParallelFor(0, blocks * static_cast<int64_t>(values.size() + 1), -1, [&](int64_t task) {
            const auto f = static_cast<std::size_t>(task / blocks);
            const int64_t first = (task % blocks) * BlockRows;
            const int64_t end = std::min(rows, first + BlockRows);
            // Runs are sorted by FirstRow and the first one starts at row 0, so upper_bound minus
            // one is the run that holds the block's first row and never falls before the first
            // run.
            auto run = std::upper_bound(runs.begin(), runs.end(), first,
                                        [](int64_t row, const Run& r) { return row < r.FirstRow; }) - 1;
            for (int64_t from = first; from < end; ++run) {
                // A piece ends at the next run's start or at the block's end, whichever comes
                // first.
                const int64_t to = run + 1 == runs.end() ? end : std::min(end, (run + 1)->FirstRow);
                const auto slot = run->FirstSlot + static_cast<std::size_t>(from - run->FirstRow);
                if (f < values.size()) {
                    ArrowCellReader::ReadArrowDoubles(*values[f], from, to - from, run->Buffer->Values[f].data() + slot,
                                                      sourceFields[f]);
                }
                else if (textDates) {
                    // Text dates were already parsed in row order above; here they are only copied
                    // into the run's slots.
                    std::copy(parsedDates.begin() + from, parsedDates.begin() + to, run->Buffer->Dates.begin() + static_cast<std::ptrdiff_t>(slot));
                }
                else if (contract) {
                    ArrowCellReader::ReadContractDates(dates, *contract, from, to - from, run->Buffer->Dates.data() + slot);
                }
                else {
                    ArrowCellReader::ReadArrowDateTimes(dates, from, to - from, run->Buffer->Dates.data() + slot, dateColumn);
                }
                from = to;
            }
        });
    } catch (...) {
        // The first error is kept before the rerun. If ReadRowsInOrder throws, its error, the
        // first one in row order, replaces it. If the rerun passes, the kept error is rethrown.
        const std::exception_ptr error = std::current_exception();
        ReadRowsInOrder(batch, rowBase, dateIndex, instrumentIndex, valueIndexes, sourceFields, dateColumn,
                        instrumentColumn, contract, buffers);
        std::rethrow_exception(error);
    }
}

// Appends each row with push_back instead of writing into preset slots, so it needs no run scan
// and stops at the first failing cell in row order.
void ArrowSessionRunner::ReadRowsInOrder(const arrow::RecordBatch& batch, int64_t rowBase, int dateIndex,
                                         int instrumentIndex, const std::vector<int>& valueIndexes,
                                         const std::vector<std::string>& sourceFields, std::string_view dateColumn,
                                         std::string_view instrumentColumn, std::optional<ContractDateKind> contract,
                                         InstrumentBufferMap& buffers)
{
    const arrow::Array& instruments = *batch.column(instrumentIndex);
    const arrow::Array& dates = *batch.column(dateIndex);
    std::vector<const arrow::Array*> values = ValueColumns(batch, valueIndexes);
    const int64_t rows = batch.num_rows();
    for (int64_t row = 0; row < rows; ++row) {
        // The name is read with the checked string reader even on the contract path; only the
        // trimming depends on contract.
        const std::string_view instrument = InstrumentName(
            ArrowCellReader::ReadArrowString(instruments, row, instrumentColumn), contract.has_value(), instrumentColumn);
        // Null dates are checked one row at a time, so a null date is reported only after every
        // earlier row's values were read.
        ArrowCellReader::EnsureNoNullDates(dates, row, 1, dateColumn, rowBase);
        int64_t date = 0;
        if (contract) {
            ArrowCellReader::ReadContractDates(dates, *contract, row, 1, &date);
        }
        else {
            ArrowCellReader::ReadArrowDateTimes(dates, row, 1, &date, dateColumn);
        }
        InstrumentBuffer& buffer = buffers.GetOrCreate(instrument);
        // A failing cell leaves the lists uneven; the import then fails and drops them all.
        for (std::size_t f = 0; f < values.size(); ++f) {
            double value = 0.0;
            ArrowCellReader::ReadArrowDoubles(*values[f], row, 1, &value, sourceFields[f]);
            buffer.Values[f].push_back(value);
        }
        buffer.Dates.push_back(date);
    }
}

bool ArrowSessionRunner::TryReadContractRows(const arrow::RecordBatch& batch, int64_t rowBase, int dateIndex,
                                             int instrumentIndex, const std::vector<int>& valueIndexes,
                                             const std::vector<std::string>& sourceFields, std::string_view dateColumn,
                                             std::string_view instrumentColumn, InstrumentBufferMap& buffers)
{
    // Set by TryReadContractColumns to the date kind that the contract date reader then uses.
    ContractDateKind dateKind = ContractDateKind::Timestamp;
    // Both the index columns and every value column must have contract readers; otherwise the
    // caller falls back to the checked path.
    if (!ArrowCellReader::TryReadContractColumns(*batch.column(instrumentIndex), *batch.column(dateIndex), dateKind) ||
        !ArrowCellReader::TryBuildContractNumericReaders(ValueColumns(batch, valueIndexes))) {
        return false;
    }
    ReadRowsInRuns(batch, rowBase, dateIndex, instrumentIndex, valueIndexes, sourceFields, dateColumn, instrumentColumn,
                   dateKind, buffers);
    return true;
}

ImportedWorkspace ArrowSessionRunner::ApplyComputedFields(ImportedWorkspace imported, NativeCallContext& context,
                                                          const NativeStringMap& computedFields, bool float32Arithmetic)
{
    // With no computed fields, no plans are resolved and the workspace comes back unchanged.
    if (computedFields.empty()) {
        return imported;
    }
    const std::vector<ComputedFieldPlan> plans = ArrowComputedFields::ResolveComputedFieldPlans(computedFields, context);
    // Plans are applied to the shared workspace before their names are merged into the source
    // fields.
    ArrowComputedFields::ApplyComputedFieldPlans(imported.Workspace, plans, float32Arithmetic);
    imported.SourceFields = ArrowComputedFields::MergeSourceFields(imported.SourceFields, plans);
    return imported;
}

NativeLoadedStatePtr ArrowSessionRunner::BuildLoadedState(const ImportedWorkspace& imported,
                                                          std::string_view dateColumn,
                                                          std::string_view instrumentColumn)
{
    auto state = std::make_shared<NativeLoadedState>();
    const Core::FactorWorkspace& workspace = *imported.Workspace;
    // Instruments are sorted ordinally; InstrumentData, RowOffsets, RowCounts and DateIndexes all
    // follow this order.
    state->Instruments = workspace.Instruments();
    std::sort(state->Instruments.begin(), state->Instruments.end(), Platform::OrdinalLess{});

    const std::size_t count = state->Instruments.size();
    state->InstrumentData.reserve(count);
    state->RowOffsets.reserve(count);
    state->RowCounts.reserve(count);
    // The sum is kept in 64 bits, so that it can be range-checked before the 32-bit offsets are
    // built.
    int64_t rows = 0;
    for (const std::string& instrument : state->Instruments) {
        state->InstrumentData.push_back(workspace.Get(instrument));
        const Core::FactorData& data = *state->InstrumentData.back();
        // Every row of the row model has a date; the load always gives each instrument its dates.
        if (!data.HasDates()) {
            throw Platform::InvalidOperationException("Instrument " + instrument + " has no dates.");
        }
        rows += data.Length();
    }
    // Row positions of the result streams are 32-bit.
    const int32_t total = Platform::CheckedToInt32(
        rows, "The dataset has " + Platform::FormatInt64(rows) + " rows in all; at most 2147483647 rows can be loaded.");
    // Offsets are running sums of lengths: lengths 3, 5 and 2 give offsets 0, 3 and 8 with a total
    // of 10. The check above keeps every offset within int32.
    int32_t offset = 0;
    for (const Core::FactorDataPtr& data : state->InstrumentData) {
        state->RowOffsets.push_back(offset);
        state->RowCounts.push_back(data->Length());
        offset += data->Length();
    }
    state->TotalRows = total;

    state->AnalysisDates = BuildSortedAnalysisDates(state->InstrumentData);
    // Each row's position on the calendar, in blocks of rows on the pool: one long instrument is
    // laid out on every processor.
    const std::vector<std::size_t> lengths = DateLengths(state->InstrumentData);
    // One index list per instrument, sized before the pool writes into it by block.
    state->DateIndexes.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        state->DateIndexes[k].resize(lengths[k]);
    }
    const Platform::SharedArray<int64_t>& calendar = state->AnalysisDates;
    Platform::ParallelForBlocks(lengths, DateBlockRows, [&](std::size_t k, std::size_t first, std::size_t end) {
        // Every date is on the calendar, which holds each instrument's dates.
        const Platform::SharedArray<int64_t>& dates = state->InstrumentData[k]->Dates();
        int32_t* indexes = state->DateIndexes[k].data();
        // A date not below the one before it lies at or after that one's position.
        const int64_t* from = calendar.begin();
        for (std::size_t j = first; j < end; ++j) {
            // A date below the one before it restarts the scan at the calendar's start.
            if (j > first && dates[j] < dates[j - 1]) {
                from = calendar.begin();
            }
            // Most rows take the next calendar date: two steps are tried before a search.
            if (from != calendar.end() && *from < dates[j] && ++from != calendar.end() && *from < dates[j]) {
                from = std::lower_bound(from + 1, calendar.end(), dates[j]);
            }
            indexes[j] = static_cast<int32_t>(from - calendar.begin());
        }
    });

    // The state shares the workspace pointer with the imported workspace.
    state->Workspace = imported.Workspace;
    state->SourceFields = imported.SourceFields;
    state->DateColumn = std::string(dateColumn);
    state->InstrumentColumn = std::string(instrumentColumn);
    return state;
}

Platform::SharedArray<int64_t> ArrowSessionRunner::BuildSortedAnalysisDates(const std::vector<Core::FactorDataPtr>& instrumentData)
{
    // Each instrument's distinct dates (its rows are date-ordered after a load), merged. Dates that
    // strictly increase already are that list and are merged where they stand. Both tests run in
    // blocks of rows on the pool, a block comparing its first date with the one before it.
    const std::size_t count = instrumentData.size();
    const std::vector<std::size_t> lengths = DateLengths(instrumentData);
    // Instrument 0's dates, which every instrument is compared with to detect a single shared
    // calendar.
    const std::span<const int64_t> firstDates =
        count == 0 ? std::span<const int64_t>() : instrumentData[0]->Dates().span();
    std::vector<std::atomic<bool>> repeats(count);
    std::vector<std::atomic<bool>> otherDates(count);
    Platform::ParallelForBlocks(lengths, DateBlockRows, [&](std::size_t k, std::size_t first, std::size_t end) {
        const std::span<const int64_t> dates = instrumentData[k]->Dates().span();
        // A block starts one row early, so that the pair crossing the block boundary is compared
        // too.
        const std::size_t from = first == 0 ? 0 : first - 1;
        // greater_equal flags any pair that is not strictly increasing, so both a repeated date
        // and a decrease set repeats.
        if (std::adjacent_find(dates.begin() + static_cast<std::ptrdiff_t>(from), dates.begin() + static_cast<std::ptrdiff_t>(end),
                               std::greater_equal<int64_t>{}) != dates.begin() + static_cast<std::ptrdiff_t>(end)) {
            repeats[k].store(true, std::memory_order_relaxed);
        }
        // A different length marks other dates at once. An array that shares instrument 0's
        // storage is not compared, since it holds the same values.
        if (dates.size() != firstDates.size() ||
            (dates.data() != firstDates.data() &&
             !std::equal(dates.begin() + static_cast<std::ptrdiff_t>(first), dates.begin() + static_cast<std::ptrdiff_t>(end),
                         firstDates.begin() + static_cast<std::ptrdiff_t>(first)))) {
            otherDates[k].store(true, std::memory_order_relaxed);
        }
    });
    const auto set = [](const std::atomic<bool>& flag) { return flag.load(std::memory_order_relaxed); };
    // With no repeats and no other dates, instrument 0's array is returned as it stands, with no
    // copy. With no instruments the merge below gets no lists.
    if (count > 0 && std::none_of(repeats.begin(), repeats.end(), set) &&
        std::none_of(otherDates.begin(), otherDates.end(), set)) {
        return instrumentData[0]->Dates();
    }
    std::vector<std::vector<int64_t>> distinct(count);
    std::vector<std::span<const int64_t>> lists(count);
    // Strictly increasing dates are merged where they stand; the others are copied, sorted only if
    // out of order, and deduplicated.
    Platform::ParallelFor(0, static_cast<int64_t>(count), -1, [&](int64_t instrument) {
        const auto k = static_cast<std::size_t>(instrument);
        const std::span<const int64_t> source = instrumentData[k]->Dates().span();
        if (!repeats[k].load(std::memory_order_relaxed)) {
            lists[k] = source;
            return;
        }
        std::vector<int64_t>& dates = distinct[k];
        dates.assign(source.begin(), source.end());
        if (!ArrowWorkspaceBuilder::IsSortedByDate(dates)) {
            std::sort(dates.begin(), dates.end());
        }
        dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
        lists[k] = dates;
    });
    auto merged = std::make_shared<const std::vector<int64_t>>(
        Platform::UnionOfSortedLists(std::span<const std::span<const int64_t>>(lists)));
    // The shared pointer owns the merged vector and points at its data, so the array keeps the
    // vector alive.
    return Platform::SharedArray<int64_t>::Adopt(std::shared_ptr<const int64_t[]>(merged, merged->data()), merged->size());
}

} // namespace Lumo::Factor::Native::Arrow
