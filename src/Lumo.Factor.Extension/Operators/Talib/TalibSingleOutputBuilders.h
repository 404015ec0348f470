#pragma once
// Builders of the single-output TA-Lib names run by TA-Lib: each checks the call's
// argument count, reads its constants (defaults for absent ones), works out the rows
// of history the indicator needs and returns an operator whose function runs TA-Lib
// over the instrument's rows. The four generic builders take the indicator's default
// period, lookback and adapter from the dispatch table.
#include "Lumo.Factor.Core/FactorOperatorCreateContext.h"
#include "Lumo.Factor.Core/IFactorOperator.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibAdapters.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibFunctionOperator.h"

#include <cstdint>
#include <string_view>

namespace Lumo::Factor::Extension {

class TalibSingleOutputBuilders final {
public:
    TalibSingleOutputBuilders() = delete;

    using Context = Core::FactorOperatorCreateContext;
    using Adapters = Operators::TalibAdapters;

    static Core::FactorOperatorPtr BuildUnaryPeriod(const Context& context, int32_t fewest, int32_t most,
                                                    int32_t periodIndex, int32_t defaultPeriod,
                                                    std::string_view periodName, Adapters::PeriodLookback lookback,
                                                    Adapters::UnaryPeriodEval adapter);
    static Core::FactorOperatorPtr BuildHlcPeriod(const Context& context, int32_t fewest, int32_t most,
                                                  int32_t periodIndex, int32_t defaultPeriod,
                                                  Adapters::PeriodLookback lookback, Adapters::HlcPeriodEval adapter);
    static Core::FactorOperatorPtr BuildHlPeriod(const Context& context, int32_t fewest, int32_t most,
                                                 int32_t periodIndex, int32_t defaultPeriod,
                                                 Adapters::PeriodLookback lookback, Adapters::HlPeriodEval adapter);
    static Core::FactorOperatorPtr BuildUnaryFastSlowMa(const Context& context, Adapters::FastSlowMaLookback lookback,
                                                        Adapters::UnaryFastSlowMaEval adapter);

    static Core::FactorOperatorPtr BuildAtr(const Context& context);
    static Core::FactorOperatorPtr BuildMfi(const Context& context);
    static Core::FactorOperatorPtr BuildObv(const Context& context);
    static Core::FactorOperatorPtr BuildTrange(const Context& context);
    static Core::FactorOperatorPtr BuildBop(const Context& context);
    static Core::FactorOperatorPtr BuildSarExt(const Context& context);

    // The operator every TA-Lib builder returns: named after the call, expecting its
    // expression-argument count, with seriesInputs leading series and the lookback.
    static Core::FactorOperatorPtr MakeOperator(const Context& context, int32_t seriesInputs, int32_t lookback,
                                                Operators::TalibFunctionOperator::Function function);
    // The period of a call over seriesInputs series followed by an optional "timeperiod":
    // seriesInputs or seriesInputs + 1 expression arguments, defaultPeriod when the period is absent.
    static int32_t ReadTrailingPeriod(const Context& context, int32_t seriesInputs, int32_t defaultPeriod);
    // base + extra in 64 bits, saturated to 32.
    static int32_t AddLookback(int32_t base, int32_t extra) noexcept;
};

} // namespace Lumo::Factor::Extension
