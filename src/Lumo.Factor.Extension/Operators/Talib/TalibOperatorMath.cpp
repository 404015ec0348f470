#include "Lumo.Factor.Extension/Operators/Talib/TalibOperatorMath.h"

#include "Lumo.Factor.Extension/Operators/Talib/TalibOutputCache.h"
#include "Platform/Exceptions.h"
#include "Platform/NumberFormat.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace Lumo::Factor::Extension::Operators {

namespace {

using Array = TalibOperatorMath::Array;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::size_t Rows(int32_t count) noexcept
{
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

// The rows PlacePackedOutput fills: first and count (0 when nothing is placed).
std::pair<std::size_t, std::size_t> PlacedRows(int32_t count, std::size_t packedSize, TalibOutputRange range) noexcept
{
    const int64_t begin = range.BeginIndex;
    const int64_t length = range.ElementCount;
    if (length <= 0 || begin < 0 || begin >= count) {
        return {0, 0};
    }
    const int64_t m = std::min({static_cast<int64_t>(packedSize), static_cast<int64_t>(count) - begin, length});
    return {static_cast<std::size_t>(begin), static_cast<std::size_t>(std::max<int64_t>(m, 0))};
}

// A new output array of count rows, uninitialised: TA-Lib writes its packed results
// straight into the array the caller will own, which saves a scratch copy and a
// separate NaN pass over the rows.
std::shared_ptr<double[]> NewOutput(int32_t count)
{
    auto data = std::make_shared_for_overwrite<double[]>(std::max<std::size_t>(Rows(count), 1));
    Platform::AdviseHugePages(data.get(), Rows(count) * sizeof(double));
    return data;
}

// Moves the packed results onto their rows and fills every other row with NaN.
Array Settle(std::shared_ptr<double[]> data, int32_t count, TalibOutputRange range)
{
    double* out = data.get();
    const std::size_t rows = Rows(count);
    const auto [begin, placed] = PlacedRows(count, rows, range);
    TalibOperatorMath::PlacePackedOutput(count, {out, rows}, range, {out, rows});
    std::fill(out, out + begin, NaN);
    std::fill(out + begin + placed, out + rows, NaN);
    return Array::Adopt(std::move(data), rows);
}

// Every output of an N-output function over count rows, straight from TA-Lib.
template <std::size_t N, class Eval>
std::array<Array, N> ComputeOutputs(std::string_view name, int32_t count, const Eval& eval)
{
    std::array<std::shared_ptr<double[]>, N> buffers;
    for (std::shared_ptr<double[]>& buffer : buffers) {
        buffer = NewOutput(count);
    }
    TalibOutputRange range;
    const TA_RetCode code = [&] {
        if constexpr (N == 2) {
            return eval(TalibOperatorMath::CreateInputRange(count), buffers[0].get(), buffers[1].get(), range);
        } else {
            return eval(TalibOperatorMath::CreateInputRange(count), buffers[0].get(), buffers[1].get(),
                        buffers[2].get(), range);
        }
    }();
    TalibOperatorMath::EnsureSuccess(name, code);
    std::array<Array, N> outputs;
    for (std::size_t i = 0; i < N; ++i) {
        outputs[i] = Settle(std::move(buffers[i]), count, range);
    }
    return outputs;
}

// The shared run of an N-output function: the first sibling to ask computes every output and
// keeps them in the scope's cache; a sibling that asks on the very same inputs while that runs
// waits for it, and one that asks later finds it done. Either way it takes one use of the
// entry, the last use removing it, and is handed a copy of its output. A sibling whose
// computation failed runs its own, so that its error names it, as a sibling asked alone would.
// The computation itself waits for nothing, so no waiter can hold up what it waits for.
// select() gives the output's index and may throw: on a hit before the use is taken, on a
// miss after the outputs are stored.
template <std::size_t N, class Eval, class Select>
Array RunShared(Core::FactorEvaluationScope* scope, const std::string& cacheKey, std::string_view name, int32_t count,
                std::span<const Array> inputs, const Eval& eval, const Select& select)
{
    using Cache = TalibOutputCache<N>;
    if (count <= 0) {
        return TalibOperatorMath::CreateNaNArray(0);
    }
    if (scope == nullptr) {
        // Kept nowhere: the fresh output is the caller's own.
        return ComputeOutputs<N>(name, count, eval)[select()];
    }
    Cache& cache = scope->Get<Cache>();
    for (;;) {
        const typename Cache::Found found = cache.FindOrBegin(cacheKey, inputs, count);
        if (found.Begun) {
            std::array<Array, N> outputs;
            try {
                outputs = ComputeOutputs<N>(name, count, eval);
            } catch (...) {
                // Out of the cache before its waiters wake, so that they begin afresh.
                cache.Remove(cacheKey, found.Computation.get());
                found.Computation->Fail();
                throw;
            }
            found.Computation->Publish(outputs);
            return TalibOperatorMath::Clone(outputs[select()]);
        }
        if (const typename Cache::Entry::Outputs* outputs = found.Computation->Wait()) {
            const Array& selected = (*outputs)[select()];
            if (selected.IsNull()) {
                throw Platform::InvalidOperationException("Unexpected null cached output for " + std::string(name) +
                                                          ".");
            }
            if (found.Computation->TakeUse() <= 0) {
                cache.Remove(cacheKey, found.Computation.get());
            }
            return TalibOperatorMath::Clone(selected);
        }
    }
}

} // namespace

Array TalibOperatorMath::RunSingle(std::string_view name, int32_t count, const TalibSingleEval& eval)
{
    if (count <= 0) {
        return CreateNaNArray(0);
    }
    std::shared_ptr<double[]> output = NewOutput(count);
    TalibOutputRange range;
    const TA_RetCode code = eval(CreateInputRange(count), output.get(), range);
    EnsureSuccess(name, code);
    return Settle(std::move(output), count, range);
}

Array TalibOperatorMath::RunDoubleShared(Core::FactorEvaluationScope* scope, const std::string& cacheKey,
                                         std::string_view name, int32_t count, int32_t outputIndex,
                                         std::span<const Array> inputs, const TalibDoubleEval& eval)
{
    const std::size_t selected = outputIndex == 0 ? 0 : 1;
    return RunShared<2>(scope, cacheKey, name, count, inputs, eval, [selected] { return selected; });
}

Array TalibOperatorMath::RunTripleShared(Core::FactorEvaluationScope* scope, const std::string& cacheKey,
                                         std::string_view name, int32_t count, int32_t outputIndex,
                                         std::span<const Array> inputs, const TalibTripleEval& eval)
{
    return RunShared<3>(scope, cacheKey, name, count, inputs, eval, [outputIndex] {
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
    return TalibInputRange{0, count - 1};
}

std::string TalibOperatorMath::ReturnCodeName(int code)
{
    switch (code) {
    case TA_SUCCESS:
        return "Success";
    case TA_LIB_NOT_INITIALIZE:
        return "LibNotInitialize";
    case TA_BAD_PARAM:
        return "BadParam";
    case TA_ALLOC_ERR:
        return "AllocErr";
    case TA_GROUP_NOT_FOUND:
        return "GroupNotFound";
    case TA_FUNC_NOT_FOUND:
        return "FuncNotFound";
    case TA_INVALID_HANDLE:
        return "InvalidHandle";
    case TA_INVALID_PARAM_HOLDER:
        return "InvalidParamHolder";
    case TA_INVALID_PARAM_HOLDER_TYPE:
        return "InvalidParamHolderType";
    case TA_INVALID_PARAM_FUNCTION:
        return "InvalidParamFunction";
    case TA_INPUT_NOT_ALL_INITIALIZE:
        return "InputNotAllInitialize";
    case TA_OUTPUT_NOT_ALL_INITIALIZE:
        return "OutputNotAllInitialize";
    case TA_OUT_OF_RANGE_START_INDEX:
        return "OutOfRangeStartIndex";
    case TA_OUT_OF_RANGE_END_INDEX:
        return "OutOfRangeEndIndex";
    case TA_INVALID_LIST_TYPE:
        return "InvalidListType";
    case TA_BAD_OBJECT:
        return "BadObject";
    case TA_NOT_SUPPORTED:
        return "NotSupported";
    case TA_INTERNAL_ERROR:
        return "InternalError";
    case TA_UNKNOWN_ERR:
        return "UnknownErr";
    default:
        return Platform::FormatInt64(code);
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
    const auto [begin, placed] = PlacedRows(count, packed.size(), range);
    if (placed == 0 || begin >= destination.size()) {
        return;
    }
    // The packed values may sit in the destination itself, ahead of their rows.
    std::memmove(destination.data() + begin, packed.data(),
                 std::min(placed, destination.size() - begin) * sizeof(double));
}

Array TalibOperatorMath::Clone(const Array& array)
{
    return Array::Copy(array.span());
}

} // namespace Lumo::Factor::Extension::Operators
