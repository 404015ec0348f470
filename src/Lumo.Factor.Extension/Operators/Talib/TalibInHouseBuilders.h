/*
 * A class that only groups static builders and cannot be instantiated, since its constructor is
 * deleted. Each builder takes the operator-creation context and returns a factor operator for one
 * TA-Lib name.
 */
#pragma once
// Builders of the TA-Lib names whose indicator is computed in-house: the calls,
// constants and lookbacks of TA-Lib's functions, the arithmetic of our own.
#include "Lumo.Factor.Core/FactorOperatorCreateContext.h"
#include "Lumo.Factor.Core/IFactorOperator.h"

namespace Lumo::Factor::Extension {

class TalibInHouseBuilders final {
public:
    TalibInHouseBuilders() = delete;

    using Context = Core::FactorOperatorCreateContext;

    static Core::FactorOperatorPtr BuildAd(const Context& context);
    static Core::FactorOperatorPtr BuildAdOsc(const Context& context);
    // TalibNative.h declares only the lookbacks for ADOSC, ADX, DX and the DI/DM names, with no
    // compute functions. So these builders can take their warm-up lengths from TA-Lib but must
    // compute the values themselves. StdDev, TaVar, Beta, Correl, Sar, MidPoint and MidPrice have
    // no TA-Lib declaration there at all.
    static Core::FactorOperatorPtr BuildDx(const Context& context);
    static Core::FactorOperatorPtr BuildAdx(const Context& context);
    static Core::FactorOperatorPtr BuildPlusDi(const Context& context);
    static Core::FactorOperatorPtr BuildMinusDi(const Context& context);
    static Core::FactorOperatorPtr BuildPlusDm(const Context& context);
    static Core::FactorOperatorPtr BuildMinusDm(const Context& context);
    static Core::FactorOperatorPtr BuildStdDev(const Context& context);
    static Core::FactorOperatorPtr BuildTaVar(const Context& context);
    static Core::FactorOperatorPtr BuildBeta(const Context& context);
    static Core::FactorOperatorPtr BuildCorrel(const Context& context);
    static Core::FactorOperatorPtr BuildSar(const Context& context);
    static Core::FactorOperatorPtr BuildMidPoint(const Context& context);
    static Core::FactorOperatorPtr BuildMidPrice(const Context& context);
};

} // namespace Lumo::Factor::Extension
