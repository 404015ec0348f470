/*
 * Builds the default operator set as a static table of names and factories, and registers each row
 * in table order. Each factory first checks the shape of a call through ExtensionArgumentChecks:
 * the expression count, the string count and the constant arguments. It then checks the ranges of
 * those constants and constructs the operator. The templates Plain, Unary and Windowed cover the
 * common shapes, while the named functions handle a string field, an optional constant or
 * floating-point constants. Two names take their factories from the compatibility table.
 */
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorTable.h"

#include "Lumo.Factor.Extension/ExtensionArgumentChecks.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaCompatOperatorTable.h"
#include "Lumo.Factor.Extension/Operators/Default/AutoCorrOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/BiasOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/ClipOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/Deriv2Operator.h"
#include "Lumo.Factor.Extension/Operators/Default/DoubleSmaOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/ExtFeatureOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/FillNaOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/IvOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/KdjJOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/LogRetOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/MarOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/ModeOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraUnaryOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/PctSigmoidOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/QuantileDiffOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/RollingArgMaxOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/RollingGapOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/SnrOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/TsRankDivOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/TsRankSubOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/UltimateSmoothOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/VwapOperator.h"
#include "Lumo.Factor.Extension/Operators/Default/XyRsquareOperator.h"
#include "Platform/Exceptions.h"
#include "Platform/Text.h"

#include <memory>
#include <string>
#include <vector>

namespace Lumo::Factor::Extension {

namespace {

using Checks = ExtensionArgumentChecks;
using Context = Core::FactorOperatorCreateContext;
using Core::FactorOperatorPtr;
namespace Ops = Operators;

// Arity expression arguments, no constant.
template <class Operator, int32_t Arity>
FactorOperatorPtr Plain(const Context& context)
{
    // The second count is string arguments, as the explicit check in QuantileDiff and the string
    // read in ExtFeature show; the operator gets no constructor argument.
    Checks::Require(context, Arity, 0);
    return std::make_shared<Operator>();
}

// One instance per unary kind, so each row binds its own function pointer while all of them build
// OmbraUnaryOperator.
template <Ops::OmbraUnaryKind Kind>
FactorOperatorPtr Unary(const Context& context)
{
    Checks::Require(context, 1, 0);
    return std::make_shared<Ops::OmbraUnaryOperator>(Kind);
}

// Arity expression arguments, the last one a positive integer "window".
template <class Operator, int32_t Arity>
FactorOperatorPtr Windowed(const Context& context)
{
    Checks::Require(context, Arity, 0);
    // The window is the last expression argument (index Arity - 1) and must be a positive integer
    // constant; any error names it "window".
    return std::make_shared<Operator>(Checks::RequirePositiveInt(context, Arity - 1, "window"));
}

FactorOperatorPtr ExtFeature(const Context& context)
{
    // No expression arguments and exactly one string argument, which is the field name.
    Checks::Require(context, 0, 1);
    std::string field;
    if (!context.Args[0].TryGetString(field)) {
        throw Platform::FormatException("ExtFeature expects a string literal field name.");
    }
    // The field is trimmed before the empty test, so a name of only spaces is rejected and the
    // operator keeps the trimmed name.
    const std::string trimmed(Platform::Trim(field));
    if (trimmed.empty()) {
        throw Platform::ArgumentException("Field cannot be empty.", "field");
    }
    return std::make_shared<Ops::ExtFeatureOperator>(trimmed);
}

FactorOperatorPtr QuantileDiff(const Context& context)
{
    // Checked by hand rather than with Require because q is optional: two expressions mean q =
    // 0.5, and three read q from the third argument.
    if ((context.ExpressionCount != 2 && context.ExpressionCount != 3) || context.StringCount != 0) {
        throw Platform::FormatException("QuantileDiff expects 2 or 3 expression args: QuantileDiff(x, window[, q]).");
    }
    const int32_t window = Checks::RequirePositiveInt(context, 1, "window");
    const double q = context.ExpressionCount == 3 ? Checks::RequireConstDouble(context, 2) : 0.5;
    // Both bounds are inclusive, so q = 0 and q = 1 are accepted.
    if (q < 0.0 || q > 1.0) {
        throw Platform::ArgumentOutOfRangeException("q", "q must be in [0, 1].");
    }
    return std::make_shared<Ops::QuantileDiffOperator>(window, q);
}

FactorOperatorPtr Mar(const Context& context)
{
    Checks::Require(context, 2, 0);
    // The same shape as Windowed, but any error names the argument "timeperiod".
    return std::make_shared<Ops::MarOperator>(Checks::RequirePositiveInt(context, 1, "timeperiod"));
}

FactorOperatorPtr UltimateSmooth(const Context& context)
{
    Checks::Require(context, 2, 0);
    // The period may be any positive double, not only an integer; zero and negative values throw.
    const double period = Checks::RequireConstDouble(context, 1);
    if (period <= 0.0) {
        throw Platform::ArgumentOutOfRangeException("period", "period must be > 0.");
    }
    return std::make_shared<Ops::UltimateSmoothOperator>(period);
}

FactorOperatorPtr DoubleSma(const Context& context)
{
    Checks::Require(context, 3, 0);
    // Each period is checked on its own; nothing here requires fast to be below slow.
    const int32_t fast = Checks::RequirePositiveInt(context, 1, "fast");
    const int32_t slow = Checks::RequirePositiveInt(context, 2, "slow");
    return std::make_shared<Ops::DoubleSmaOperator>(fast, slow);
}

FactorOperatorPtr KdjJ(const Context& context)
{
    Checks::Require(context, 3, 0);
    const int32_t slow = Checks::RequirePositiveInt(context, 1, "slow");
    // A com of 0 is allowed; only negative values throw.
    const double com = Checks::RequireConstDouble(context, 2);
    if (com < 0.0) {
        throw Platform::ArgumentOutOfRangeException("com", "com must be >= 0.");
    }
    return std::make_shared<Ops::KdjJOperator>(slow, com);
}

} // namespace

std::span<const OmbraOperatorRow> OmbraOperatorTable::Rows()
{
    // A function-local static is built on the first call, which C++ makes thread-safe, and every
    // later call returns a view of the same vector.
    static const std::vector<OmbraOperatorRow> rows{
        {"CSClip", Plain<Ops::ClipOperator, 3>},
        {"CSFillNa", Plain<Ops::FillNaOperator, 2>},
        // The compatibility set registers this name again later in the same registration and
        // owns it; binding its factory here keeps one behaviour for the name in any registry.
        {"TSZScore", XaCompatOperatorTable::Factory("TSZScore")},
        {"CSExtFeature", ExtFeature},
        {"CSInv", XaCompatOperatorTable::Factory("CSInv")},
        {"TSLogRet", Plain<Ops::LogRetOperator, 1>},
        {"TSPctSigmoid", Plain<Ops::PctSigmoidOperator, 1>},
        {"CSSin", Unary<Ops::OmbraUnaryKind::Sin>},
        {"CSCos", Unary<Ops::OmbraUnaryKind::Cos>},
        {"CSTan", Unary<Ops::OmbraUnaryKind::Tan>},
        {"CSExp", Unary<Ops::OmbraUnaryKind::Exp>},
        {"CSTanh", Unary<Ops::OmbraUnaryKind::Tanh>},
        {"TSRankSub", Windowed<Ops::TsRankSubOperator, 3>},
        {"TSRankDiv", Windowed<Ops::TsRankDivOperator, 3>},
        {"TSVwap", Windowed<Ops::VwapOperator, 3>},
        {"TSIv", Windowed<Ops::IvOperator, 2>},
        {"TSQuantileDiff", QuantileDiff},
        {"TSSnr", Windowed<Ops::SnrOperator, 2>},
        {"TSRollingGap", Windowed<Ops::RollingGapOperator, 2>},
        {"TSAutoCorr", Windowed<Ops::AutoCorrOperator, 2>},
        {"TSXyRsquare", Windowed<Ops::XyRsquareOperator, 3>},
        {"TSBias", Windowed<Ops::BiasOperator, 2>},
        {"TSMar", Mar},
        {"TSUltimateSmooth", UltimateSmooth},
        {"TSDoubleSma", DoubleSma},
        {"TSKdjJ", KdjJ},
        {"TSMode", Windowed<Ops::ModeOperator, 2>},
        {"TSRollingArgMax", Windowed<Ops::RollingArgMaxOperator, 2>},
        {"TSDeriv2", Windowed<Ops::Deriv2Operator, 2>},
    };
    // The span views the static vector, so it stays valid for the life of the process.
    return rows;
}

void OmbraOperatorTable::Register(Core::FactorOperatorRegistry& registry)
{
    // One Register call per row, in table order, so later rows register after earlier ones.
    for (const OmbraOperatorRow& row : Rows()) {
        registry.Register(row.Name, row.Factory);
    }
}

} // namespace Lumo::Factor::Extension
