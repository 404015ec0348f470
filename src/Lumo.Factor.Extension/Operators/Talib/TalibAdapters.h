/*
 * Each adapter is a function template over a raw TA-Lib function pointer: instantiating it with
 * one TA-Lib function yields an ordinary function matching one of the Eval shapes. The generic
 * builders call through that pointer without knowing the TA-Lib signature. The adapter reorders
 * the arguments into TA-Lib's layout: start and end index, the input arrays, the parameters, the
 * addresses of the output range's begin index and element count, and finally the output buffer.
 */
#pragma once
// The callable shapes through which the generic builders run a TA-Lib indicator,
// and adapters that bind each shape to a TA-Lib function: an adapter forwards its
// series, ranges, output buffer and parameters unchanged, in TA-Lib's order, and
// returns TA-Lib's return code. Adapters and lookbacks are plain function pointers,
// made once with the program.
#include "Lumo.Factor.Extension/Operators/Talib/TalibNative.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibRanges.h"

namespace Lumo::Factor::Extension::Operators {

class TalibAdapters final {
public:
    // It only groups the shape aliases and static adapter templates, so it cannot be constructed.
    TalibAdapters() = delete;

    using UnaryPeriodEval = TA_RetCode (*)(const double* real, TalibInputRange input, double* output,
                                           TalibOutputRange& outputRange, int period);
    using HlcPeriodEval = TA_RetCode (*)(const double* high, const double* low, const double* close,
                                         TalibInputRange input, double* output, TalibOutputRange& outputRange,
                                         int period);
    using HlPeriodEval = TA_RetCode (*)(const double* high, const double* low, TalibInputRange input,
                                        double* output, TalibOutputRange& outputRange, int period);
    using UnaryFastSlowMaEval = TA_RetCode (*)(const double* real, TalibInputRange input, double* output,
                                               TalibOutputRange& outputRange, int fastPeriod, int slowPeriod,
                                               TA_MAType maType);

    using PeriodLookback = int (*)(int period);
    using FastSlowMaLookback = int (*)(int fastPeriod, int slowPeriod, TA_MAType maType);

    using UnaryPeriodFunction = TA_RetCode (*)(int, int, const double*, int, int*, int*, double*);
    using HlcPeriodFunction = TA_RetCode (*)(int, int, const double*, const double*, const double*, int, int*, int*,
                                             double*);
    using HlPeriodFunction = TA_RetCode (*)(int, int, const double*, const double*, int, int*, int*, double*);
    using UnaryFastSlowMaFunction = TA_RetCode (*)(int, int, const double*, int, int, TA_MAType, int*, int*,
                                                   double*);

    // UnaryPeriod<F> has the UnaryPeriodEval shape; F takes (start, end, input, period, outBegin,
    // outCount, output).
    template <UnaryPeriodFunction Function>
    static TA_RetCode UnaryPeriod(const double* real, TalibInputRange input, double* output,
                                  TalibOutputRange& outputRange, int period)
    {
        // TA-Lib writes the first input row it produced and the number of produced values into
        // outputRange. The values go to output[0 .. ElementCount - 1], so output[0] belongs to row
        // BeginIndex, not row 0.
        return Function(input.StartIndex, input.EndIndex, real, period, &outputRange.BeginIndex,
                        &outputRange.ElementCount, output);
    }

    // The three price arrays are forwarded in high, low, close order. Swapping them at a call site
    // compiles without error, because all three share one type.
    template <HlcPeriodFunction Function>
    static TA_RetCode HlcPeriod(const double* high, const double* low, const double* close, TalibInputRange input,
                                double* output, TalibOutputRange& outputRange, int period)
    {
        // outputRange is taken by reference, so the builder reads BeginIndex and ElementCount
        // after the call.
        return Function(input.StartIndex, input.EndIndex, high, low, close, period, &outputRange.BeginIndex,
                        &outputRange.ElementCount, output);
    }

    // The high/low form, for indicators that take two price series and one period.
    template <HlPeriodFunction Function>
    static TA_RetCode HlPeriod(const double* high, const double* low, TalibInputRange input, double* output,
                               TalibOutputRange& outputRange, int period)
    {
        // The arguments are forwarded unchanged, so any range check is TA-Lib's own and shows up
        // only in the returned code.
        return Function(input.StartIndex, input.EndIndex, high, low, period, &outputRange.BeginIndex,
                        &outputRange.ElementCount, output);
    }

    // The shape for one input with a fast and a slow period and a moving-average type.
    template <UnaryFastSlowMaFunction Function>
    static TA_RetCode UnaryFastSlowMa(const double* real, TalibInputRange input, double* output,
                                      TalibOutputRange& outputRange, int fastPeriod, int slowPeriod,
                                      TA_MAType maType)
    {
        // fastPeriod precedes slowPeriod here and in the Eval shape. Both are plain int, so an
        // exchanged pair would compile and silently change the result.
        return Function(input.StartIndex, input.EndIndex, real, fastPeriod, slowPeriod, maType,
                        &outputRange.BeginIndex, &outputRange.ElementCount, output);
    }
};

} // namespace Lumo::Factor::Extension::Operators
