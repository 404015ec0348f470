#pragma once
// lf_compute_factors: compiles the factor expressions, evaluates them for every
// instrument of the loaded state, lays the values out along its row model and
// hands them out as a segmented result stream.
#include "Lumo.Factor.Core/CompiledFactor.h"
#include "Lumo.Factor.Native/Arrow/NativeLoadedState.h"
#include "Lumo.Factor.Native/NativeRunConfig.h"
#include "Platform/SharedArray.h"

#include <arrow/c/abi.h>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace Lumo::Factor::Native {
class NativeCallContext;
}

namespace Lumo::Factor::Native::Arrow {

class ArrowFactorRunner {
public:
    // Every expression compiles before any evaluates; the stream is made only once
    // every column is complete.
    static ArrowArrayStream* EvaluateAndExport(const NativeLoadedStatePtr& state, const NativeRunConfig& config,
                                               NativeCallContext& context);

    // One array per instrument, in the state's instrument order (booleans as 1.0 and 0.0).
    // The arrays may be loaded columns or engine caches: read them, never alter them.
    static std::vector<Platform::SharedArray<double>> GetOrEvaluateExpressionSeries(const NativeLoadedState& state,
                                                                                   std::string_view expressionText,
                                                                                   const Core::CompiledFactor& compiled);
    // Instruments are evaluated in parallel on the platform's pool once the dataset has this many rows.
    static constexpr int32_t ParallelEvaluationMinimumRows = 100'000;

    static std::vector<Platform::SharedArray<double>> EvaluateExpressionSeriesByInstrument(const NativeLoadedState& state,
                                                                                          const Core::CompiledFactor& compiled);

    // One column of TotalRows values per expression: every expression is evaluated for one
    // instrument after the other while its data is in cache, all of them in one evaluation scope
    // that ends with the instrument, and instrument k's first RowCounts[k]
    // values go straight to rows RowOffsets[k].. of each column (booleans as 1.0 and 0.0, NaN
    // replaced by fillNaValue when given; loaded data and cached panels are never altered). Where
    // every instrument's rows already lie in one allocation in column order (a cross-sectional
    // panel) and no fill value is given, that allocation is the column, shared, not copied.
    // From the same row count as EvaluateExpressionSeriesByInstrument the work runs in parallel: by
    // instrument, or with fewer instruments than processors, by expression of each instrument. The
    // error reported is the one a loop over expressions, then instruments in name order, would meet
    // first.
    static std::vector<Platform::SharedArray<double>> EvaluateColumns(const NativeLoadedState& state,
                                                                      std::span<const Core::CompiledFactorPtr> compiled,
                                                                      std::optional<double> fillNaValue);

private:
    // Throws unless the instruments' row ranges tile [0, TotalRows), so that every cell is written once.
    static void CheckRowRanges(const NativeLoadedState& state);
    // Writes instrument k's first RowCounts[k] values of value into out + RowOffsets[k].
    static void WriteInstrumentRows(const NativeLoadedState& state, std::size_t k, const Core::FactorValue& value,
                                    double* out, std::optional<double> fillNaValue);
};

} // namespace Lumo::Factor::Native::Arrow
