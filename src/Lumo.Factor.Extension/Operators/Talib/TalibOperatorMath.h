#pragma once
// The bridge to TA-Lib: runs one computation over a whole series, checks TA-Lib's
// return code, and lays the packed output onto the series' rows with NaN before the
// first computed row. Functions with two or three
// outputs share one computation between their sibling outputs through a cache that lives
// in the request's evaluation scope, keyed by the function and its parameters and guarded
// by the identity of the input arrays. Every caller receives a new array of its own.
#include "Lumo.Factor.Core/FactorEvaluationScope.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibNative.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibRanges.h"
#include "Platform/SharedArray.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace Lumo::Factor::Extension::Operators {

// Each runs TA-Lib over the input range into the output buffers and reports the
// output range; TA-Lib's inputs and parameters are captured by the callable.
using TalibSingleEval = std::function<TA_RetCode(TalibInputRange, double*, TalibOutputRange&)>;
using TalibDoubleEval = std::function<TA_RetCode(TalibInputRange, double*, double*, TalibOutputRange&)>;
using TalibTripleEval = std::function<TA_RetCode(TalibInputRange, double*, double*, double*, TalibOutputRange&)>;

class TalibOperatorMath final {
public:
    TalibOperatorMath() = delete;

    using Array = Platform::SharedArray<double>;

    // One output over count rows; count 0 gives an empty array without calling eval.
    static Array RunSingle(std::string_view name, int32_t count, const TalibSingleEval& eval);
    // Output 0 (outputIndex 0) or 1 (any other index) of a two-output function, shared
    // with the sibling output computed in the same scope on the very same inputs and count:
    // siblings asked for on several threads at once wait for the one that asked first, so
    // eval must never wait for other work of the request. Without a scope nothing is shared.
    static Array RunDoubleShared(Core::FactorEvaluationScope* scope, const std::string& cacheKey,
                                 std::string_view name, int32_t count, int32_t outputIndex,
                                 std::span<const Array> inputs, const TalibDoubleEval& eval);
    // Output 0, 1 or 2 of a three-output function (ArgumentOutOfRangeException
    // "outputIndex" "Output index must be 0..2." otherwise), shared with both siblings.
    static Array RunTripleShared(Core::FactorEvaluationScope* scope, const std::string& cacheKey,
                                 std::string_view name, int32_t count, int32_t outputIndex,
                                 std::span<const Array> inputs, const TalibTripleEval& eval);

    static Array CreateNaNArray(int32_t count);
    static TalibInputRange CreateInputRange(int32_t count) noexcept;
    // InvalidOperationException "TALib <name> failed with code <code>." for a non-zero code,
    // named as TA-Lib names its return codes (BadParam, ...) or its number when unnamed.
    static void EnsureSuccess(std::string_view name, int code);
    // TA-Lib's name of a return code, or its number.
    static std::string ReturnCodeName(int code);
    // Copies packed[0..m) to destination rows begin..begin+m-1, m = min(packed.size(),
    // count - begin, length); nothing when length <= 0 or begin is outside 0..count-1.
    // packed may lie in destination itself; other rows are left as they are.
    static void PlacePackedOutput(int32_t count, std::span<const double> packed, TalibOutputRange range,
                                  std::span<double> destination) noexcept;
    static Array Clone(const Array& array);
};

} // namespace Lumo::Factor::Extension::Operators
