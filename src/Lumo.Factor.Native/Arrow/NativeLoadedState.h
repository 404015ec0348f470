#pragma once
// An engine's loaded dataset laid out as a row model: instruments in ordinal
// order, each instrument's rows one after another, with the sorted calendar of
// every date. Built once by a successful load and never modified (its result
// texts are made once, on first use); requests and result streams share it.
#include "Lumo.Factor.Core/FactorData.h"
#include "Lumo.Factor.Core/FactorWorkspace.h"
#include "Lumo.Factor.Native/Arrow/ResultTextColumns.h"
#include "Platform/SharedArray.h"
#include "Platform/UninitializedAllocator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Lumo::Factor::Native {

struct NativeLoadedState {
    Core::FactorWorkspacePtr Workspace;
    // The imported source field names, followed by the computed field names in evaluation order.
    std::vector<std::string> SourceFields;
    // The configured names (not the stream's spelling).
    std::string DateColumn;
    std::string InstrumentColumn;
    // The workspace's instrument names, ordinal order.
    std::vector<std::string> Instruments;
    // The data of each instrument, in the order of Instruments.
    std::vector<Core::FactorDataPtr> InstrumentData;
    // Instrument k owns rows RowOffsets[k] .. RowOffsets[k] + RowCounts[k] - 1.
    std::vector<int32_t> RowOffsets;
    std::vector<int32_t> RowCounts;
    // Every distinct date of every instrument, ascending.
    Platform::SharedArray<int64_t> AnalysisDates;
    // Per instrument, per row: the position of the row's date in AnalysisDates.
    std::vector<Platform::UninitializedVector<int32_t>> DateIndexes;
    int32_t TotalRows = 0;
    // The result streams' date and instrument texts of every row, made on first use.
    Arrow::ResultTextColumns ResultTexts;
};

using NativeLoadedStatePtr = std::shared_ptr<const NativeLoadedState>;

} // namespace Lumo::Factor::Native
