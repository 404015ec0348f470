/*
 * Builds one static list of name-to-factory rows for the compatibility operators and serves it to
 * registries and to single lookups. Small builders wrap an XaCompatFactories Fixed or Ranged
 * factory around a lambda. Each builder reads constant arguments from the create context through
 * ExtensionArgumentChecks and constructs the operator with them. The list is built on the first
 * call to Rows and never changes after that. Register and Factory both walk it in list order.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaCompatOperatorTable.h"

#include "Lumo.Factor.Extension/ExtensionArgumentChecks.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaBollingerOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaCompatFactories.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaCountOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaDecayLinearOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaFilterOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaFloorOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaInvOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaLog1pOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaMacdOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaNaryMinMaxOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaPowOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaRollingCovOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaRollingProductOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaRollingRegressionOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaRsiOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaSequenceOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaSqrtOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaSumIfOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaTsArgExtremeOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaTsCorrOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaTsPctChangeOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaTsRollingOperator.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaTsZscoreOperator.h"

#include <memory>
#include <string>
#include <vector>

namespace Lumo::Factor::Extension {

namespace {

using Context = Core::FactorOperatorCreateContext;
using Checks = ExtensionArgumentChecks;
using Kind = Operators::XaTsRollingKind;
namespace Ops = Operators;

// One table entry: Register passes Name as the registry key, and Factory compares lookups against
// it.
struct Row {
    std::string Name;
    Core::FactorOperatorFactory Factory;
};

// Every factory here builds its operator through this, as a shared const object, so an operator
// cannot change after creation; settings are forwarded to the constructor in order.
template <class Op, class... Settings>
Core::FactorOperatorPtr Make(Settings... settings)
{
    return std::make_shared<const Op>(settings...);
}

// For operators with no constructor settings: a fixed expression count, and a factory that ignores
// the context.
template <class Op>
Row Plain(std::string name, int32_t count)
{
    return {std::move(name), XaCompatFactories::Fixed(count, [](const Context&) { return Make<Op>(); })};
}

// (x, p) and (x, y, p) shapes: a fixed count with a positive window at the last position.
template <class Op, class... Settings>
Row FixedWindow(std::string name, int32_t count, Settings... settings)
{
    // The window is read at index count - 1, the last argument; for example, TSCovariance (count
    // 3) reads p at index 2. The captured settings follow it, so TSArgMax builds its operator with
    // (p, true, false).
    return {std::move(name), XaCompatFactories::Fixed(count, [=](const Context& context) {
                return Make<Op>(Checks::RequirePositiveInt(context, count - 1, "p"), settings...);
            })};
}

// "(x[, p])" and its relatives: an optional positive constant at one position, with a default.
template <class Op, class... Settings>
Row OptionalWindow(std::string name, int32_t min, std::string form, int32_t defaultWindow, Settings... settings)
{
    // The name is copied, not moved, because it is both the row's key and Ranged's own argument.
    // The only optional position is index min, one past the required ones; for example, TSCorr
    // (min 2) reads p at index 2, with 5 as its default.
    return {name, XaCompatFactories::Ranged(name, min, min + 1, std::move(form), [=](const Context& context) {
                return Make<Op>(Checks::ReadOptionalPositiveInt(context, min, defaultWindow, "p"), settings...);
            })};
}

Row Rolling(std::string name, int32_t defaultWindow, Kind kind)
{
    // A one-input rolling statistic in the (x[, p]) form: the window sits at index 1, and the kind
    // plus a trailing 1 go to XaTsRollingOperator after the window.
    return OptionalWindow<Ops::XaTsRollingOperator>(std::move(name), 1, "(x[, p])", defaultWindow, kind, 1);
}

Row Ranged(std::string name, int32_t min, int32_t max, std::string form, XaCompatFactories::Build build)
{
    // The name is copied for the row before Ranged receives it, so both keep it.
    return {name, XaCompatFactories::Ranged(name, min, max, std::move(form), std::move(build))};
}

Row MinMax(std::string name, bool maximum)
{
    // Takes 2 or 3 expressions. The operator is given the context's actual ExpressionCount, so one
    // factory serves both arities; maximum chooses max over min.
    return Ranged(std::move(name), 2, 3, "", [maximum](const Context& context) {
        return Make<Ops::XaNaryMinMaxOperator>(context.ExpressionCount, maximum);
    });
}

Row Band(std::string name, int32_t band)
{
    // Exactly two expressions; the rows below pass band 0, 1 and 2 for TSBbMiddle, TSBbUpper and
    // TSBbLower.
    return {std::move(name),
            XaCompatFactories::Fixed(2, [band](const Context&) { return Make<Ops::XaBollingerOperator>(band); })};
}

// The push order here is the registration order, and Factory returns the first row whose name
// matches.
std::vector<Row> BuildRows()
{
    std::vector<Row> rows;
    rows.push_back(Plain<Ops::XaSqrtOperator>("CSSqrt", 1));
    rows.push_back(Plain<Ops::XaFloorOperator>("CSFloor", 1));
    rows.push_back(Plain<Ops::XaPowOperator>("CSPow", 2));
    rows.push_back(Plain<Ops::XaLog1pOperator>("CSLog1P", 1));
    rows.push_back(Plain<Ops::XaInvOperator>("CSInv", 1));
    rows.push_back(MinMax("CSMaxN", true));
    rows.push_back(MinMax("CSMinN", false));
    // The single argument is itself the constant: a positive integer n read at index 0.
    rows.push_back({"TSSequence", XaCompatFactories::Fixed(1, [](const Context& context) {
                        return Make<Ops::XaSequenceOperator>(Checks::RequirePositiveInt(context, 0, "n"));
                    })});
    // Default window 20, with the condition-aware XaCountOperator rather than a Rolling Sum row.
    rows.push_back(OptionalWindow<Ops::XaCountOperator>("TSCount", 1, "(cond[, p])", 20));
    rows.push_back(Rolling("TSSumAcc", 10, Kind::Sum));
    rows.push_back(OptionalWindow<Ops::XaTsZscoreOperator>("TSZScore", 1, "(x[, p])", 20));
    rows.push_back(Rolling("TSSum", 5, Kind::Sum));
    rows.push_back(Rolling("TSMean", 5, Kind::Mean));
    rows.push_back(Rolling("TSStd", 20, Kind::Std));
    rows.push_back(Ranged("TSVar", 1, 3, "(x[, p[, ddof]])", XaCompatFactories::TsVar));
    rows.push_back(Rolling("TSMax", 5, Kind::Max));
    rows.push_back(Rolling("TSMin", 5, Kind::Min));
    rows.push_back(Rolling("TSMedian", 5, Kind::Median));
    rows.push_back(Rolling("TSRank", 5, Kind::Rank));
    rows.push_back(Rolling("TSSkew", 5, Kind::Skew));
    rows.push_back(Rolling("TSKurt", 5, Kind::Kurt));
    rows.push_back(Rolling("TSMad", 5, Kind::Mad));
    rows.push_back(OptionalWindow<Ops::XaTsCorrOperator>("TSCorr", 2, "(x, y[, p])", 5));
    rows.push_back(Ranged("TSQuantile", 2, 3, "(x, p_or_q[, q_or_p])", XaCompatFactories::TsQuantile));
    // The second argument must be a constant integer at index 1; unlike the window rows,
    // RequireConstInt is used here, not RequirePositiveInt.
    rows.push_back({"TSPctChange", XaCompatFactories::Fixed(2, [](const Context& context) {
                        return Make<Ops::XaTsPctChangeOperator>(Checks::RequireConstInt(context, 1));
                    })});
    // The flag pairs differ across these four rows: the first is true for the max variants, the
    // second true for the Day variants.
    rows.push_back(FixedWindow<Ops::XaTsArgExtremeOperator>("TSArgMax", 2, true, false));
    rows.push_back(FixedWindow<Ops::XaTsArgExtremeOperator>("TSArgMin", 2, false, false));
    rows.push_back(FixedWindow<Ops::XaTsArgExtremeOperator>("TSHighDay", 2, true, true));
    rows.push_back(FixedWindow<Ops::XaTsArgExtremeOperator>("TSLowDay", 2, false, true));
    rows.push_back(FixedWindow<Ops::XaRollingProductOperator>("TSProd", 2));
    rows.push_back(FixedWindow<Ops::XaDecayLinearOperator>("TSDecayLinear", 2));
    // Three expressions, but the window is at index 1 rather than last, so FixedWindow (which
    // reads count - 1) does not fit.
    rows.push_back({"TSSumIf", XaCompatFactories::Fixed(3, [](const Context& context) {
                        return Make<Ops::XaSumIfOperator>(Checks::RequirePositiveInt(context, 1, "p"));
                    })});
    // No constant argument, so no context read is needed.
    rows.push_back(Plain<Ops::XaFilterOperator>("TSFilter", 2));
    rows.push_back(FixedWindow<Ops::XaRollingCovOperator>("TSCovariance", 3));
    rows.push_back(FixedWindow<Ops::XaRollingRegressionOperator>("TSRegBeta", 3, false));
    rows.push_back(FixedWindow<Ops::XaRollingRegressionOperator>("TSRegResi", 3, true));
    rows.push_back(Band("TSBbMiddle", 0));
    rows.push_back(Band("TSBbUpper", 1));
    rows.push_back(Band("TSBbLower", 2));
    rows.push_back(Ranged("TSPercentile", 2, 3, "(x, q[, p])", XaCompatFactories::Percentile));
    rows.push_back(Ranged("TSSma", 2, 3, "(x, m[, n])", XaCompatFactories::Sma));
    // One to three arguments: the short and long spans sit at indices 1 and 2, with defaults 12
    // and 26.
    rows.push_back(Ranged("TSMacdCompat", 1, 3, "(price[, short, long])", [](const Context& context) {
        // Named steps: the order of a call's arguments is unspecified, and the first failing check wins.
        const int32_t shortSpan = Checks::ReadOptionalPositiveInt(context, 1, 12, "short_window");
        const int32_t longSpan = Checks::ReadOptionalPositiveInt(context, 2, 26, "long_window");
        return Make<Ops::XaMacdOperator>(shortSpan, longSpan);
    }));
    // The window is at index 1 and defaults to 14 when only the price is given.
    rows.push_back(Ranged("TSRsiCompat", 1, 2, "(price[, window])", [](const Context& context) {
        return Make<Ops::XaRsiOperator>(Checks::ReadOptionalPositiveInt(context, 1, 14, "window"));
    }));
    return rows;
}

// Made on first use and kept for the process: every registry shares these callables.
const std::vector<Row>& Rows()
{
    // A function-local static is initialised once even under concurrent first calls, so BuildRows
    // runs a single time per process.
    static const std::vector<Row> rows = BuildRows();
    return rows;
}

} // namespace

void XaCompatOperatorTable::Register(Core::FactorOperatorRegistry& registry)
{
    // Pushes every row on each call, so registering into several registries gives each one the
    // full set.
    for (const Row& row : Rows()) {
        registry.Register(row.Name, row.Factory);
    }
}

Core::FactorOperatorFactory XaCompatOperatorTable::Factory(std::string_view name)
{
    // A linear scan of the list that compares the std::string name with the string_view directly.
    for (const Row& row : Rows()) {
        if (row.Name == name) {
            return row.Factory;
        }
    }
    // A default-constructed factory signals that the name is not in the set.
    return {};
}

} // namespace Lumo::Factor::Extension
