#pragma once
// Builders of the names that expose one output each of MACD, BBANDS, STOCH, AROON
// and MAMA. Sibling outputs of one function with equal constants get equal cache
// keys ("MACD|12|26|9"), which lets them share one TA-Lib computation per instrument
// within the evaluation scope of a request.
#include "Lumo.Factor.Core/FactorOperatorCreateContext.h"
#include "Lumo.Factor.Core/IFactorOperator.h"

#include <cstdint>

namespace Lumo::Factor::Extension {

class TalibMultiOutputBuilders final {
public:
    TalibMultiOutputBuilders() = delete;

    using Context = Core::FactorOperatorCreateContext;

    // 0 MACD line, 1 signal, 2 histogram.
    static Core::FactorOperatorPtr BuildMacd(const Context& context, int32_t outputIndex);
    // 0 upper, 1 middle, 2 lower band.
    static Core::FactorOperatorPtr BuildBbands(const Context& context, int32_t outputIndex);
    // 0 slow K, 1 slow D.
    static Core::FactorOperatorPtr BuildStoch(const Context& context, int32_t outputIndex);
    // 0 Aroon down, 1 Aroon up.
    static Core::FactorOperatorPtr BuildAroon(const Context& context, int32_t outputIndex);
    // 0 MAMA, 1 FAMA.
    static Core::FactorOperatorPtr BuildMama(const Context& context, int32_t outputIndex);
};

} // namespace Lumo::Factor::Extension
