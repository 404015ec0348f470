/*
 * Runs TA-Lib evaluators over a row range that covers every row, then turns their packed results
 * into full-length arrays that are NaN before the first row TA-Lib fills. Single-output functions
 * compute into one pooled scratch buffer per call. Functions with two or three outputs go through
 * a per-arity output cache keyed by the caller's string, so sibling operators that read the same
 * call's other outputs reuse one computation instead of running TA-Lib again. Any return code
 * other than success becomes an exception naming the function and the code.
 */
#include "Lumo.Factor.Extension/Operators/TalibOperatorMath.h"

#include "Lumo.Factor.Extension/Operators/TalibOutputCache.h"
#include "Lumo.Factor.Extension/Operators/TalibScratchBuffer.h"
#include "Platform/Exceptions.h"
#include "Platform/NumberFormat.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <memory>

namespace Lumo::Factor::Extension::Operators {

namespace {

using Array = TalibOperatorMath::Array;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Zero or negative counts map to zero rows, so every size derived from a count stays valid.
std::size_t Rows(int32_t count) noexcept
{
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

// A NaN array of count rows carrying the packed values of one output.
Array PlacedOutput(int32_t count, const double* packed, TalibOutputRange range)
{
    return Array::Build(Rows(count), [&](double* out) {
        // The NaN fill comes first, so rows TA-Lib does not report, the lookback rows before its
        // begin index, stay NaN.
        std::fill(out, out + Rows(count), NaN);
        TalibOperatorMath::PlacePackedOutput(count, {packed, Rows(count)}, range, {out, Rows(count)});
    });
}

// The shared run of an N-output function: a hit hands out a copy of the selected output
// and takes one use of the entry, removing it with its last use; a miss computes every
// output and stores them for the siblings. select(outputs-present) picks the output
// index and may throw; it runs on a hit before the use is taken and on a miss after
// the store.
template <std::size_t N, class Eval, class Select>
Array RunShared(const std::string& cacheKey, std::string_view name, int32_t count,
                std::span<const Array> inputs, const Eval& eval, const Select& select)
{
    using Cache = TalibOutputCache<N>;
    using Entry = typename Cache::Entry;
    // With no rows, an empty array comes back without touching the cache or TA-Lib, whose input
    // range would otherwise end at -1.
    if (count <= 0) {
        return TalibOperatorMath::CreateNaNArray(0);
    }
    Cache& cache = Cache::Instance();
    if (const std::shared_ptr<Entry> entry = cache.Find(cacheKey)) {
        if (const typename Entry::Outputs* outputs = entry->TryGet(inputs, count)) {
            // Selecting before TakeUse means a throwing select leaves the entry's remaining uses
            // unchanged.
            const Array& selected = (*outputs)[select()];
            if (selected.IsNull()) {
                throw Platform::InvalidOperationException("Unexpected null cached output for " + std::string(name) +
                                                          ".");
            }
            // When this was the last use, the entry leaves the cache; its own pointer is passed
            // together with the key.
            if (entry->TakeUse() <= 0) {
                cache.Remove(cacheKey, entry.get());
            }
            // The caller gets its own copy, never the cached array that later siblings still read.
            return TalibOperatorMath::Clone(selected);
        }
    }

    typename Entry::Outputs outputs;
    {
        // The scratch buffers live only in this block, so all N return to the thread's pool once
        // the outputs are copied out, and also when EnsureSuccess throws.
        std::array<std::unique_ptr<TalibScratchBuffer>, N> scratch;
        std::array<double*, N> buffers{};
        for (std::size_t i = 0; i < N; ++i) {
            scratch[i] = std::make_unique<TalibScratchBuffer>(Rows(count));
            buffers[i] = scratch[i]->data();
        }
        TalibOutputRange range;
        const TA_RetCode code = [&] {
            // The evaluator's signature depends on N: two or three output pointers, followed by
            // the shared range.
            if constexpr (N == 2) {
                return eval(TalibOperatorMath::CreateInputRange(count), buffers[0], buffers[1], range);
            } else {
                return eval(TalibOperatorMath::CreateInputRange(count), buffers[0], buffers[1], buffers[2], range);
            }
        }();
        // A failed call throws here, so nothing is stored under this key.
        TalibOperatorMath::EnsureSuccess(name, code);
        for (std::size_t i = 0; i < N; ++i) {
            outputs[i] = PlacedOutput(count, buffers[i], range);
        }
    }
    // The entry records the inputs and row count that TryGet later checks; when TryGet yields
    // nothing, the outputs are recomputed and stored again.
    auto entry = std::make_shared<Entry>(inputs, count, outputs);
    cache.Store(cacheKey, std::move(entry));
    return TalibOperatorMath::Clone(outputs[select()]);
}

} // namespace

Array TalibOperatorMath::RunSingle(std::string_view name, int32_t count, const TalibSingleEval& eval)
{
    // This is the same empty-input rule as the shared path, so TA-Lib is never called with zero
    // rows.
    if (count <= 0) {
        return CreateNaNArray(0);
    }
    const TalibScratchBuffer scratch(Rows(count));
    TalibOutputRange range;
    // The evaluator writes packed values into scratch and reports in range where they belong among
    // the rows.
    const TA_RetCode code = eval(CreateInputRange(count), scratch.data(), range);
    EnsureSuccess(name, code);
    return PlacedOutput(count, scratch.data(), range);
}

Array TalibOperatorMath::RunDoubleShared(const std::string& cacheKey, std::string_view name, int32_t count,
                                         int32_t outputIndex, std::span<const Array> inputs,
                                         const TalibDoubleEval& eval)
{
    // Any index other than 0 reads the second output, so this path never throws on the index.
    const std::size_t selected = outputIndex == 0 ? 0 : 1;
    return RunShared<2>(cacheKey, name, count, inputs, eval, [selected] { return selected; });
}

Array TalibOperatorMath::RunTripleShared(const std::string& cacheKey, std::string_view name, int32_t count,
                                         int32_t outputIndex, std::span<const Array> inputs,
                                         const TalibTripleEval& eval)
{
    return RunShared<3>(cacheKey, name, count, inputs, eval, [outputIndex] {
        // Indices outside 0..2 throw; on a miss, all three computed outputs are already cached by
        // the time this fires.
        if (outputIndex < 0 || outputIndex > 2) {
            throw Platform::ArgumentOutOfRangeException("outputIndex", static_cast<int64_t>(outputIndex),
                                                        "Output index must be 0..2.");
        }
        return static_cast<std::size_t>(outputIndex);
    });
}

Array TalibOperatorMath::CreateNaNArray(int32_t count)
{
    return Array::Filled(Rows(count), NaN);
}

TalibInputRange TalibOperatorMath::CreateInputRange(int32_t count) noexcept
{
    // The end is inclusive, like TA-Lib's start and end indices: a count of 10 gives 0..9.
    return TalibInputRange{0, count - 1};
}

std::string TalibOperatorMath::ReturnCodeName(int code)
{
    switch (code) {
    case TA_SUCCESS: return "Success";
    case TA_LIB_NOT_INITIALIZE: return "LibNotInitialize";
    case TA_BAD_PARAM: return "BadParam";
    case TA_ALLOC_ERR: return "AllocErr";
    case TA_GROUP_NOT_FOUND: return "GroupNotFound";
    case TA_FUNC_NOT_FOUND: return "FuncNotFound";
    case TA_INVALID_HANDLE: return "InvalidHandle";
    case TA_INVALID_PARAM_HOLDER: return "InvalidParamHolder";
    case TA_INVALID_PARAM_HOLDER_TYPE: return "InvalidParamHolderType";
    case TA_INVALID_PARAM_FUNCTION: return "InvalidParamFunction";
    case TA_INPUT_NOT_ALL_INITIALIZE: return "InputNotAllInitialize";
    case TA_OUTPUT_NOT_ALL_INITIALIZE: return "OutputNotAllInitialize";
    case TA_OUT_OF_RANGE_START_INDEX: return "OutOfRangeStartIndex";
    case TA_OUT_OF_RANGE_END_INDEX: return "OutOfRangeEndIndex";
    case TA_INVALID_LIST_TYPE: return "InvalidListType";
    case TA_BAD_OBJECT: return "BadObject";
    case TA_NOT_SUPPORTED: return "NotSupported";
    case TA_INTERNAL_ERROR: return "InternalError";
    case TA_UNKNOWN_ERR: return "UnknownErr";
    // Codes outside the declared enum are printed as their decimal number.
    default: return Platform::FormatInt64(code);
    }
}

void TalibOperatorMath::EnsureSuccess(std::string_view name, int code)
{
    if (code == TA_SUCCESS) {
        return;
    }
    throw Platform::InvalidOperationException("TALib " + std::string(name) + " failed with code " +
                                              ReturnCodeName(code) + ".");
}

void TalibOperatorMath::PlacePackedOutput(int32_t count, std::span<const double> packed, TalibOutputRange range,
                                          std::span<double> destination) noexcept
{
    const int64_t begin = range.BeginIndex;
    const int64_t length = range.ElementCount;
    // There is nothing to place when TA-Lib produced no elements or its begin index lies outside
    // the rows; the destination keeps its NaN fill.
    if (length <= 0 || begin < 0 || begin >= count) {
        return;
    }
    // The copy is bounded by the packed buffer, the rows after begin, the reported length and the
    // destination. Example: count 10, begin 3, length 7 gives m = 7, filling rows 3..9 while rows
    // 0..2 stay NaN.
    const int64_t m = std::min({static_cast<int64_t>(packed.size()), static_cast<int64_t>(count) - begin, length,
                                static_cast<int64_t>(destination.size()) - begin});
    if (m <= 0) {
        return;
    }
    std::copy_n(packed.data(), static_cast<std::size_t>(m), destination.data() + begin);
}

Array TalibOperatorMath::Clone(const Array& array)
{
    return Array::Copy(array.span());
}

} // namespace Lumo::Factor::Extension::Operators
