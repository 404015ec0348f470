#pragma once
// Formulas of the compatibility set compiled by a real engine over a registry that
// the set's table filled, evaluated on a small instrument, and compared value by
// value (NaN equal to NaN, signed zeros told apart).
#include "Lumo.Factor.Core/CoreTestSupport.h"
#include "Lumo.Factor.Core/FactorData.h"
#include "Lumo.Factor.Core/FactorEngine.h"
#include "Lumo.Factor.Extension/ExtensionTestData.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaCompatOperatorTable.h"
#include "Platform/Exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Lumo::Factor::Extension::Testing {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double Inf = std::numeric_limits<double>::infinity();

inline std::shared_ptr<Core::FactorOperatorRegistry> CompatRegistry()
{
    auto registry = std::make_shared<Core::FactorOperatorRegistry>();
    XaCompatOperatorTable::Register(*registry);
    return registry;
}

inline Core::FactorEngine& CompatEngine()
{
    static Core::FactorEngine engine(CompatRegistry());
    return engine;
}

inline std::vector<double> Evaluate(const std::string& formula, const Columns& columns)
{
    return ValuesOver(CompatEngine().Compile(formula), columns);
}

// The composed message of the error an action throws.
using Core::Testing::MessageOf;

inline std::string CompileError(const std::string& formula)
{
    return MessageOf([&] { CompatEngine().Compile(formula); });
}

// Exact equality with NaN == NaN and -0.0 != +0.0; within tolerance (relative) when given.
inline ::testing::AssertionResult SameSeries(const std::vector<double>& actual, const std::vector<double>& expected,
                                             double tolerance = 0.0)
{
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << "length " << actual.size() << " != " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const double a = actual[i];
        const double e = expected[i];
        const bool same = (std::isnan(a) && std::isnan(e)) ||
                          (a == e && std::signbit(a) == std::signbit(e)) ||
                          (tolerance > 0.0 && std::fabs(a - e) <= tolerance * std::fabs(e));
        if (!same) {
            return ::testing::AssertionFailure() << "row " << i << ": " << a << " != " << e;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace Lumo::Factor::Extension::Testing
