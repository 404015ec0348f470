#pragma once
// The load path of an engine: the host's input stream imported into a
// workspace, computed fields added to it, and the result laid out as the
// loaded state that requests read.
#include "Lumo.Factor.Core/DataApi/FactorPanelAlignmentMode.h"
#include "Lumo.Factor.Native/Arrow/ArrowCellReader.h"
#include "Lumo.Factor.Native/Arrow/ImportedWorkspace.h"
#include "Lumo.Factor.Native/Arrow/NativeLoadedState.h"
#include "Lumo.Factor.Native/NativeStringMap.h"
#include "lumo_factor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arrow {
class RecordBatch;
}

namespace Lumo::Factor::Native {
class NativeCallContext;
}

namespace Lumo::Factor::Native::Arrow {

class InstrumentBufferMap;

class ArrowSessionRunner final {
public:
    // Takes the stream over once its schema was read (until then it stays with the host)
    // and releases it exactly once on every later path.
    static ImportedWorkspace ImportWorkspace(ArrowArrayStream* stream, std::string_view dateColumn,
                                             std::string_view instrumentColumn,
                                             Core::DataApi::FactorPanelAlignmentMode alignmentMode,
                                             bool assumeContract);
    // Adds the computed fields to the imported workspace (extended in place) and returns it
    // with the computed names appended to the source fields.
    static ImportedWorkspace ApplyComputedFields(ImportedWorkspace imported, NativeCallContext& context,
                                                 const NativeStringMap& computedFields, bool float32Arithmetic);
    static NativeLoadedStatePtr BuildLoadedState(const ImportedWorkspace& imported, std::string_view dateColumn,
                                                 std::string_view instrumentColumn);
    // The distinct dates of all instruments, ascending: the first instrument's own array when every
    // instrument has its dates, strictly increasing (one instrument, or a panel on one calendar).
    static Platform::SharedArray<int64_t> BuildSortedAnalysisDates(const std::vector<Core::FactorDataPtr>& instrumentData);

private:
    // Instrument changes found block by block on the pool and looked up in row order (a name only
    // where its bytes differ from the row before), then each run's cells of every column read
    // block by block on the pool. `contract` reads the batch with the contract readers (names as
    // they stand, dates of that kind); without it, the checked readers. Any failure reruns the batch
    // row by row (ReadRowsInOrder), so the error reported is the first one in row order; the import
    // fails either way, so what the first attempt left in the buffers is never used. `rowBase` is the
    // stream row of the batch's first row: errors name rows counted over the whole stream.
    static void ReadRowsInRuns(const arrow::RecordBatch& batch, int64_t rowBase, int dateIndex, int instrumentIndex,
                               const std::vector<int>& valueIndexes, const std::vector<std::string>& sourceFields,
                               std::string_view dateColumn, std::string_view instrumentColumn,
                               std::optional<ContractDateKind> contract, InstrumentBufferMap& buffers);
    // The same readers row by row (a row's name, then its date, then its values), so the first
    // failure is the first one in row order.
    static void ReadRowsInOrder(const arrow::RecordBatch& batch, int64_t rowBase, int dateIndex, int instrumentIndex,
                                const std::vector<int>& valueIndexes, const std::vector<std::string>& sourceFields,
                                std::string_view dateColumn, std::string_view instrumentColumn,
                                std::optional<ContractDateKind> contract, InstrumentBufferMap& buffers);
    // False when the batch's column types have no contract reader.
    static bool TryReadContractRows(const arrow::RecordBatch& batch, int64_t rowBase, int dateIndex,
                                    int instrumentIndex, const std::vector<int>& valueIndexes,
                                    const std::vector<std::string>& sourceFields, std::string_view dateColumn,
                                    std::string_view instrumentColumn, InstrumentBufferMap& buffers);
};

} // namespace Lumo::Factor::Native::Arrow
