#pragma once
// Turns the imported instrument buffers into a workspace: each instrument's rows
// in date order (unless the host promised sorted input), then either jagged
// (every instrument keeps its own dates) or union aligned (one shared calendar of
// every date, NaN where an instrument has no row).
#include "Lumo.Factor.Core/DataApi/FactorPanelAlignmentMode.h"
#include "Lumo.Factor.Core/FactorWorkspace.h"
#include "Lumo.Factor.Native/Arrow/InstrumentBufferMap.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Lumo::Factor::Native::Arrow {

class ArrowWorkspaceBuilder final {
public:
    // ArgumentOutOfRangeException ("alignmentMode", with the value) for a mode other than
    // Union and Jagged. The buffers' lists are freed as they are copied into the workspace.
    static std::shared_ptr<Core::FactorWorkspace> BuildWorkspace(InstrumentBufferMap& buffers,
                                                                 const std::vector<std::string>& sourceFields,
                                                                 Core::DataApi::FactorPanelAlignmentMode alignmentMode,
                                                                 bool assumeContract);
    static std::shared_ptr<Core::FactorWorkspace> BuildJaggedWorkspace(InstrumentBufferMap& buffers,
                                                                       const std::vector<std::string>& sourceFields);
    static std::shared_ptr<Core::FactorWorkspace> BuildUnionWorkspace(InstrumentBufferMap& buffers,
                                                                      const std::vector<std::string>& sourceFields);

    // Non-decreasing (fewer than two elements count as sorted).
    static bool IsSortedByDate(std::span<const int64_t> dates);
    // Rows ordered by date, equal dates in arrival order.
    static void StableSortByDate(InstrumentBuffer& buffer);
    // The distinct values of a date-ordered list.
    static std::vector<int64_t> BuildSortedUniqueDates(std::span<const int64_t> dates);
};

} // namespace Lumo::Factor::Native::Arrow
