#pragma once
// The factory shapes of the compatibility set and the constant readings that go
// beyond one positive window: the argument-count rules with their fixed texts,
// and the readings of TSVar, TSQuantile, TSPercentile and TSSma.
#include "Lumo.Factor.Core/FactorOperatorCreateContext.h"
#include "Lumo.Factor.Core/FactorOperatorFactory.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Lumo::Factor::Extension {

class XaCompatFactories final {
public:
    XaCompatFactories() = delete;

    using Build = std::function<Core::FactorOperatorPtr(const Core::FactorOperatorCreateContext&)>;

    // Exactly count expression arguments and no string literal (the generic check and text),
    // then build.
    static Core::FactorOperatorFactory Fixed(int32_t count, Build build);
    // No string literal and min..max expression arguments, else FormatException
    // "<name> expects <min> or <max> expression args: <name><form>." ("to" when the range
    // spans more than two counts; without a form the text ends after "args").
    static Core::FactorOperatorFactory Ranged(std::string name, int32_t min, int32_t max, std::string form,
                                              Build build);
    // The count text of Ranged, for tests and callers that compose the same message.
    static std::string CountMessage(std::string_view name, int32_t min, int32_t max, std::string_view form);

    // TSVar(x[, p[, ddof]]): p > 0, then ddof >= 0.
    static Core::FactorOperatorPtr TsVar(const Core::FactorOperatorCreateContext& context);
    // TSQuantile(x, q) with 0 < q < 1 (window 5) or TSQuantile(x, p) (q 0.5); with three arguments
    // (x, q, p) when 0 < a < 1 and b > 1, else (x, p, q), the window rounded half to even.
    static Core::FactorOperatorPtr TsQuantile(const Core::FactorOperatorCreateContext& context);
    // TSPercentile(x, q[, p]): q in [0, 1], then p > 0; no window with two arguments.
    static Core::FactorOperatorPtr Percentile(const Core::FactorOperatorCreateContext& context);
    // TSSma(x, m) (window m > 0) or TSSma(x, m, n) (smoothing n/m in (0, 1], m non-zero).
    static Core::FactorOperatorPtr Sma(const Core::FactorOperatorCreateContext& context);
};

} // namespace Lumo::Factor::Extension
