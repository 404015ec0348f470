#include "Lumo.Factor.Native/Arrow/ArrowFactorRunner.h"

#include "Lumo.Factor.Core/FactorEvaluationScope.h"
#include "Lumo.Factor.Native/Arrow/FactorResultBatching.h"
#include "Lumo.Factor.Native/Arrow/ResultStreamExport.h"
#include "Lumo.Factor.Native/Arrow/SegmentedResultArrowArrayStream.h"
#include "Lumo.Factor.Native/NativeCallContext.h"
#include "Platform/Checked.h"
#include "Platform/Exceptions.h"
#include "Platform/Parallel.h"
#include "Platform/ParallelConsecutive.h"

#include <arrow/type.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <span>
#include <utility>

namespace Lumo::Factor::Native::Arrow {

ArrowArrayStream* ArrowFactorRunner::EvaluateAndExport(const NativeLoadedStatePtr& state, const NativeRunConfig& config,
                                                       NativeCallContext& context)
{
    if (state == nullptr) {
        throw Platform::ArgumentNullException("state");
    }
    std::vector<Core::CompiledFactorPtr> compiled;
    compiled.reserve(config.Factors.size());
    for (const std::string& factor : config.Factors) {
        compiled.push_back(context.GetOrCompile(factor));
    }
    const std::vector<std::string> names = config.ResolveFactorNames();
    const int32_t factorCount = Platform::CheckedToInt32(static_cast<int64_t>(config.Factors.size()),
                                                         "Too many factor expressions for one request.");
    if (names.size() != config.Factors.size()) {
        throw Platform::InvalidOperationException("FactorNames length must match Factors length.");
    }

    std::vector<Platform::SharedArray<double>> columns = EvaluateColumns(*state, compiled, config.FillNaValue);

    std::vector<std::shared_ptr<arrow::Field>> fields;
    fields.reserve(names.size() + 2);
    fields.push_back(arrow::field(state->DateColumn, arrow::utf8(), false));
    fields.push_back(arrow::field(state->InstrumentColumn, arrow::utf8(), false));
    for (const std::string& name : names) {
        fields.push_back(arrow::field(name, arrow::float64(), true));
    }
    const int32_t rowsPerBatch = std::max<int32_t>(1, FactorResultBatching::ResolveRowsPerBatch(state->TotalRows, factorCount));
    auto reader = std::make_shared<SegmentedResultArrowArrayStream>(arrow::schema(std::move(fields)), state,
                                                                    std::move(columns), rowsPerBatch);
    return ResultStreamExport::Export(std::move(reader));
}

std::vector<Platform::SharedArray<double>> ArrowFactorRunner::GetOrEvaluateExpressionSeries(const NativeLoadedState& state,
                                                                                           std::string_view,
                                                                                           const Core::CompiledFactor& compiled)
{
    // Nothing is cached between requests: every request evaluates afresh.
    return EvaluateExpressionSeriesByInstrument(state, compiled);
}

std::vector<Platform::SharedArray<double>> ArrowFactorRunner::EvaluateExpressionSeriesByInstrument(const NativeLoadedState& state,
                                                                                                  const Core::CompiledFactor& compiled)
{
    const std::size_t count = state.InstrumentData.size();
    std::vector<Platform::SharedArray<double>> series(count);
    // The instruments share the request's panels and cross-instrument series, let go on return.
    Core::FactorEvaluationScope request;
    auto evaluate = [&](std::size_t k) {
        Core::FactorEvaluationScope scope(request);
        Core::FactorValue value = compiled.Evaluate(state.InstrumentData[k], state.Workspace, std::nullopt, std::nullopt,
                                                    false, &scope);
        series[k] = value.Kind == Core::FactorValueKind::Bool ? Core::CompiledFactor::ToDoubleArray(value.BoolValues)
                                                              : std::move(value.Values);
    };
    if (count < 2 || state.TotalRows < ParallelEvaluationMinimumRows) {
        for (std::size_t k = 0; k < count; ++k) {
            evaluate(k);
        }
        return series;
    }
    // The first instrument runs alone: it fills the request's and the workspace's caches (cross-sectional
    // panels, projections) that every other instrument then reads instead of rebuilding them at once.
    evaluate(0);
    // Each instrument's values do not depend on the order of evaluation; the error reported is the one
    // of the first failing instrument in name order, as a serial loop would report it.
    Platform::ParallelForFirstError(1, static_cast<int64_t>(count),
                                    [&](int64_t k) { evaluate(static_cast<std::size_t>(k)); });
    return series;
}

namespace {

// True when row lies at first + offset inside the allocation that first belongs to, with at least
// rows values: the rows of every instrument then already sit where the column would put them.
bool InPlace(const Platform::SharedArray<double>& first, const Core::FactorValue& value, int64_t offset, int64_t rows)
{
    const Platform::SharedArray<double>& row = value.Values;
    const auto& a = first.Buffer();
    const auto& b = row.Buffer();
    return value.Kind == Core::FactorValueKind::Double && row.data() == first.data() + offset &&
           row.size() >= static_cast<std::size_t>(rows) && !a.owner_before(b) && !b.owner_before(a);
}

} // namespace

std::vector<Platform::SharedArray<double>> ArrowFactorRunner::EvaluateColumns(const NativeLoadedState& state,
                                                                              std::span<const Core::CompiledFactorPtr> compiled,
                                                                              std::optional<double> fillNaValue)
{
    CheckRowRanges(state);
    const std::size_t count = state.InstrumentData.size();
    const std::size_t factors = compiled.size();
    const auto totalRows = static_cast<std::size_t>(state.TotalRows);
    std::vector<std::shared_ptr<double[]>> buffers;
    buffers.reserve(factors);
    for (std::size_t f = 0; f < factors; ++f) {
        // Left uninitialised: the pages are first touched by the threads that write the instruments' rows
        // (and never, when the expression's rows come from a panel already laid out as the column).
        buffers.push_back(std::make_shared_for_overwrite<double[]>(std::max<std::size_t>(totalRows, 1)));
        Platform::AdviseHugePages(buffers.back().get(), totalRows * sizeof(double));
    }
    // A cross-sectional expression hands out rows of its panel, which holds the instruments one after
    // the other like the column: when every instrument's rows lie there, the panel is the column.
    // firstRows[f] is instrument 0's rows of expression f when they may be such a panel; inPlace[k * factors + f]
    // records that instrument k's rows were left there instead of being copied.
    std::vector<Platform::SharedArray<double>> firstRows(factors);
    std::vector<uint8_t> inPlace(count * factors, 0);
    const std::vector<std::size_t> rowCounts(state.RowCounts.begin(), state.RowCounts.end());
    // Per instrument, the first expression that failed on it and its error: the only one of its
    // failures a serial loop could meet.
    std::vector<std::size_t> failedFactor(count, factors);
    std::vector<std::exception_ptr> errors(count);
    // Every instrument and expression shares the request's scope: each panel and cross-instrument series
    // is computed once and let go on return. The expressions of one instrument share one scope inside it:
    // sibling outputs of one computation asked for by different expressions cost that computation once,
    // and what they kept is let go with the instrument.
    Core::FactorEvaluationScope request;
    auto evaluateOne = [&](std::size_t k, std::size_t f, Core::FactorEvaluationScope& scope) {
        const Core::FactorValue value = compiled[f]->Evaluate(state.InstrumentData[k], state.Workspace,
                                                              std::nullopt, std::nullopt, false, &scope);
        if (k == 0 && !fillNaValue && value.Kind == Core::FactorValueKind::Double) {
            firstRows[f] = value.Values;
        }
        if (!firstRows[f].IsNull() && InPlace(firstRows[f], value, state.RowOffsets[k], state.RowCounts[k])) {
            inPlace[k * factors + f] = 1;
            return;
        }
        WriteInstrumentRows(state, k, value, buffers[f].get(), fillNaValue);
    };
    // An instrument evaluated on its own stops at its first failure.
    auto evaluateInstrument = [&](std::size_t k) {
        Core::FactorEvaluationScope scope(request);
        for (std::size_t f = 0; f < factors; ++f) {
            try {
                evaluateOne(k, f, scope);
            } catch (...) {
                failedFactor[k] = f;
                errors[k] = std::current_exception();
                return;
            }
        }
    };
    // Expressions of instruments [from, to) side by side, each instrument's expressions in one scope that
    // the last of them to finish lets go. Every pair runs; each instrument then keeps its first failure.
    auto evaluatePairs = [&](std::size_t from, std::size_t to) {
        const std::size_t instruments = to - from;
        std::vector<std::unique_ptr<Core::FactorEvaluationScope>> scopes(instruments);
        std::vector<std::atomic<std::size_t>> unfinished(instruments);
        for (std::size_t i = 0; i < instruments; ++i) {
            scopes[i] = std::make_unique<Core::FactorEvaluationScope>(request);
            unfinished[i].store(factors, std::memory_order_relaxed);
        }
        std::vector<std::exception_ptr> pairErrors(instruments * factors);
        Platform::ParallelFor(0, static_cast<int64_t>(instruments * factors), -1, [&](int64_t pair) {
            const std::size_t i = static_cast<std::size_t>(pair) / factors;
            const std::size_t f = static_cast<std::size_t>(pair) % factors;
            try {
                evaluateOne(from + i, f, *scopes[i]);
            } catch (...) {
                pairErrors[static_cast<std::size_t>(pair)] = std::current_exception();
            }
            if (unfinished[i].fetch_sub(1, std::memory_order_acq_rel) == 1) {
                scopes[i].reset();
            }
        });
        for (std::size_t i = 0; i < instruments; ++i) {
            for (std::size_t f = 0; f < factors; ++f) {
                if (pairErrors[i * factors + f]) {
                    failedFactor[from + i] = f;
                    errors[from + i] = pairErrors[i * factors + f];
                    break;
                }
            }
        }
    };
    if (state.TotalRows < ParallelEvaluationMinimumRows) {
        for (std::size_t k = 0; k < count; ++k) {
            evaluateInstrument(k);
        }
    }
    else {
        // The first instrument runs alone, its expressions side by side: it fills the request's and the
        // workspace's caches (cross-sectional panels, projections) that every other instrument then
        // reads instead of rebuilding them at once.
        evaluatePairs(0, std::min<std::size_t>(count, 1));
        // With fewer instruments than processors, instruments alone would leave processors idle: every
        // expression of every instrument is then a task of its own. A window still runs whole over its
        // instrument's series, so no value depends on the schedule.
        if (count < static_cast<std::size_t>(Platform::ProcessorCount())) {
            evaluatePairs(std::min<std::size_t>(count, 1), count);
        }
        else {
            Platform::ParallelForConsecutive(std::span(rowCounts).subspan(1), Platform::EightByteValuesPerHugePage,
                                             [&](std::size_t k) { evaluateInstrument(k + 1); });
        }
    }
    // Among the instruments' first failures, the one a loop over expressions, then instruments, meets first.
    std::size_t first = count;
    for (std::size_t k = 0; k < count; ++k) {
        if (errors[k] && (first == count || failedFactor[k] < failedFactor[first])) {
            first = k;
        }
    }
    if (first != count) {
        std::rethrow_exception(errors[first]);
    }
    std::vector<Platform::SharedArray<double>> columns;
    columns.reserve(factors);
    for (std::size_t f = 0; f < factors; ++f) {
        if (!firstRows[f].IsNull()) {
            bool allInPlace = true;
            for (std::size_t k = 0; k < count && allInPlace; ++k) {
                allInPlace = inPlace[k * factors + f] != 0;
            }
            if (allInPlace) {
                columns.push_back(Platform::SharedArray<double>::Adopt(
                    std::shared_ptr<const double[]>(firstRows[f].Buffer(), firstRows[f].data()), totalRows));
                continue;
            }
            // Some rows were written to the column: the ones left in the panel join them.
            Platform::ParallelForConsecutive(rowCounts, Platform::EightByteValuesPerHugePage, [&](std::size_t k) {
                if (inPlace[k * factors + f] != 0) {
                    std::copy_n(firstRows[f].data() + state.RowOffsets[k], rowCounts[k],
                                buffers[f].get() + state.RowOffsets[k]);
                }
            });
        }
        columns.push_back(Platform::SharedArray<double>::Adopt(std::move(buffers[f]), totalRows));
    }
    return columns;
}

void ArrowFactorRunner::CheckRowRanges(const NativeLoadedState& state)
{
    const std::size_t instruments = state.InstrumentData.size();
    if (state.RowOffsets.size() != instruments || state.RowCounts.size() != instruments) {
        throw Platform::InvalidOperationException("Factor instrument series count mismatch.");
    }
    int64_t expectedOffset = 0;
    for (std::size_t k = 0; k < instruments; ++k) {
        if (state.RowOffsets[k] != expectedOffset || state.RowCounts[k] < 0) {
            throw Platform::InvalidOperationException("Instrument " + state.Instruments[k] + " series length mismatch.");
        }
        expectedOffset += state.RowCounts[k];
    }
    if (expectedOffset != state.TotalRows || state.TotalRows < 0) {
        throw Platform::InvalidOperationException("Factor result layout does not match the loaded dataset.");
    }
}

void ArrowFactorRunner::WriteInstrumentRows(const NativeLoadedState& state, std::size_t k, const Core::FactorValue& value,
                                            double* out, std::optional<double> fillNaValue)
{
    const auto rows = static_cast<std::size_t>(state.RowCounts[k]);
    double* target = out + state.RowOffsets[k];
    if (value.Kind == Core::FactorValueKind::Bool) {
        if (value.BoolValues.size() < rows) {
            throw Platform::InvalidOperationException("Instrument " + state.Instruments[k] + " series length mismatch.");
        }
        // 1.0 and 0.0 are never NaN: there is nothing to fill.
        for (std::size_t i = 0; i < rows; ++i) {
            target[i] = value.BoolValues[i] != 0 ? 1.0 : 0.0;
        }
    }
    else {
        if (value.Values.size() < rows) {
            throw Platform::InvalidOperationException("Instrument " + state.Instruments[k] + " series length mismatch.");
        }
        if (fillNaValue) {
            FactorResultBatching::CopyFillingNa(std::span(value.Values.data(), rows), *fillNaValue, target);
        }
        else {
            std::copy_n(value.Values.data(), rows, target);
        }
    }
}

} // namespace Lumo::Factor::Native::Arrow
