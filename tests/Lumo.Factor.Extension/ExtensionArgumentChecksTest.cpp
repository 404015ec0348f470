/*
 * Tests the static checks that extension builders run on a call's arguments. These are exact and
 * ranged argument counts, numeric literals read as finite doubles or as saturated integers, and
 * optional trailing constants with their defaults. Each test builds a FactorOperatorCreateContext
 * by hand with Call, which numbers arguments as the resolver does. It then reads a value or
 * compares the exception text captured by MessageOf, where "no error" marks a call that did not
 * throw. Messages and the parameter names in parentheses are compared exactly, so any change to
 * their wording fails here.
 */
#include "Lumo.Factor.Core/CoreTestSupport.h"
#include "Lumo.Factor.Extension/ExtensionArgumentChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Lumo::Factor::Extension {
namespace {

using Checks = ExtensionArgumentChecks;
using Core::FactorOperatorCreateArg;
using Core::FactorOperatorCreateContext;
using Core::Testing::MessageOf;

// A numeric literal: an expression argument flagged as constant, so the const readers accept its
// kind; NaN and infinities are allowed here so that the finiteness check can be reached.
FactorOperatorCreateArg Number(double value)
{
    FactorOperatorCreateArg arg;
    arg.Kind = FactorOperatorCreateArg::ExpressionKind;
    arg.Number = value;
    arg.IsConstNumber = true;
    return arg;
}

// An expression argument that is not a literal, standing for a field; IsConstNumber keeps its
// default, which the const readers refuse as "must be a numeric literal", as argument 0 of the
// second test shows.
FactorOperatorCreateArg Field()
{
    FactorOperatorCreateArg arg;
    arg.Kind = FactorOperatorCreateArg::ExpressionKind;
    return arg;
}

// A string literal, counted in StringCount and given no ExpressionIndex by Call.
FactorOperatorCreateArg Text(const std::string& text)
{
    FactorOperatorCreateArg arg;
    arg.Kind = FactorOperatorCreateArg::StringKind;
    arg.Text = text;
    return arg;
}

// A call of "Op" with the arguments in order; positions and counts as the resolver fills them.
FactorOperatorCreateContext Call(std::vector<FactorOperatorCreateArg> args)
{
    FactorOperatorCreateContext context{"Op", std::move(args), 0, 0};
    // Position counts every argument while ExpressionIndex counts only expression ones; for
    // {Field, Text, Number} the positions are 0, 1, 2, the expression indexes 0 and 1, and
    // StringCount is 1.
    for (std::size_t i = 0; i < context.Args.size(); ++i) {
        FactorOperatorCreateArg& arg = context.Args[i];
        arg.Position = static_cast<int32_t>(i);
        if (arg.Kind == FactorOperatorCreateArg::StringKind) {
            ++context.StringCount;
        } else {
            arg.ExpressionIndex = context.ExpressionCount++;
        }
    }
    return context;
}

TEST(ExtensionArgumentChecksTest, CountChecksNameTheCallAndBothCounts)
{
    // Two expressions and one string: Require wants both counts exact, so (2, 0) fails on the
    // string alone and (2, 1) passes.
    const FactorOperatorCreateContext twoAndText = Call({Field(), Text("a"), Number(1)});
    EXPECT_EQ(MessageOf([&] { Checks::Require(twoAndText, 2, 0); }),
              "Op expects 2 expression args and 0 string args, got 2 expr and 1 string.");
    EXPECT_EQ(MessageOf([&] { Checks::Require(twoAndText, 2, 1); }), "no error");
    // The expression count is within range; the string literal alone fails the call.
    EXPECT_EQ(MessageOf([&] { Checks::RequireExprRange(twoAndText, 1, 3); }),
              "Op expects 1..3 expression args and 0 string args, got 2 expr and 1 string.");
    // Four expressions are over the inclusive upper bound 3, and the message prints the range as
    // 1..3.
    EXPECT_EQ(MessageOf([&] { Checks::RequireExprRange(Call({Field(), Field(), Field(), Field()}), 1, 3); }),
              "Op expects 1..3 expression args and 0 string args, got 4 expr and 0 string.");
    // One expression sits on the lower bound, which is inclusive.
    EXPECT_EQ(MessageOf([&] { Checks::RequireExprRange(Call({Field()}), 1, 3); }), "no error");
}

TEST(ExtensionArgumentChecksTest, ConstantDoublesComeFromFiniteNumericLiteralsOnly)
{
    // Arguments 0..4 are a field, a string, a finite literal, NaN and negative infinity.
    const FactorOperatorCreateContext call = Call({Field(), Text("a"), Number(-2.5), Number(std::nan("")),
                                                   Number(-std::numeric_limits<double>::infinity())});
    EXPECT_EQ(Checks::RequireConstDouble(call, 2), -2.5);
    const std::string outside = "Specified argument was out of the range of valid values. (Parameter 'argIndex')";
    // Index 5 equals the argument count and -1 is negative; both fail the index range check before
    // any kind check, under the parameter name argIndex.
    EXPECT_EQ(MessageOf([&] { Checks::RequireConstDouble(call, 5); }), outside);
    EXPECT_EQ(MessageOf([&] { Checks::RequireConstDouble(call, -1); }), outside);
    // The field and the string both fail as non-literals, each named by its position among all
    // arguments, not by its expression index.
    EXPECT_EQ(MessageOf([&] { Checks::RequireConstDouble(call, 0); }), "Op argument 0 must be a numeric literal.");
    EXPECT_EQ(MessageOf([&] { Checks::RequireConstDouble(call, 1); }), "Op argument 1 must be a numeric literal.");
    // NaN and infinity are literals but fail the finiteness check, whose message names the
    // parameter 'v' instead of the operator.
    EXPECT_EQ(MessageOf([&] { Checks::RequireConstDouble(call, 3); }), "Value must be a finite number. (Parameter 'v')");
    EXPECT_EQ(MessageOf([&] { Checks::RequireConstDouble(call, 4); }), "Value must be a finite number. (Parameter 'v')");
}

TEST(ExtensionArgumentChecksTest, ConstantIntegersRoundHalfToEvenWithinTheToleranceAndSaturate)
{
    const struct {
        double Value;
        int32_t Expected;
    } accepted[] = {{3.0, 3}, {3.0 + 5e-13, 3}, {3.0 - 5e-13, 3}, {-0.0, 0}, {3e9, 2147483647},
                    {-3e9, -2147483647 - 1}, {2147483648.0, 2147483647}, {-2147483648.0, -2147483647 - 1}};
    // Values within 5e-13 of an integer round to it, -0.0 gives 0, and values past the int32 range
    // saturate: 3e9 and 2147483648 give 2147483647, while -3e9 and -2147483648 give -2147483648.
    for (const auto& c : accepted) {
        EXPECT_EQ(Checks::RequireConstInt(Call({Number(c.Value)}), 0), c.Expected) << c.Value;
    }
    // 2.5 lies exactly between two integers and is refused as a non-integer instead of being
    // rounded.
    EXPECT_EQ(MessageOf([] { Checks::RequireConstInt(Call({Number(2.5)}), 0); }),
              "Expected an integer, got 2.5. (Parameter 'v')");
    // 3 + 2e-12 is outside the tolerance and is refused, printed with enough digits to show the
    // difference.
    EXPECT_EQ(MessageOf([] { Checks::RequireConstInt(Call({Number(3.0 + 2e-12)}), 0); }),
              "Expected an integer, got 3.000000000002. (Parameter 'v')");
    // A string fails the literal check before any integer check is made.
    EXPECT_EQ(MessageOf([] { Checks::RequireConstInt(Call({Text("3")}), 0); }), "Op argument 0 must be a numeric literal.");
    // Ties go to the even neighbour where the integer test does not apply.
    EXPECT_EQ(Checks::RoundToInt32(2.5), 2);
    // RoundToInt32 on its own rounds ties to even: 2.5 to 2, 3.5 to 4, -2.5 to -2.
    EXPECT_EQ(Checks::RoundToInt32(3.5), 4);
    EXPECT_EQ(Checks::RoundToInt32(-2.5), -2);
}

TEST(ExtensionArgumentChecksTest, OptionalConstantsReturnTheirDefaultUncheckedWhenAbsent)
{
    const FactorOperatorCreateContext one = Call({Field()});
    // With a single argument, index 1 is absent, so each reader returns its default untouched: -4
    // is not positive and NaN is not finite, yet both come back.
    EXPECT_EQ(Checks::ReadOptionalPositiveInt(one, 1, -4, "p"), -4);
    EXPECT_TRUE(std::isnan(Checks::ReadOptionalFiniteDouble(one, 1, std::nan(""), "d")));
    EXPECT_EQ(Checks::ReadOptionalMaType(one, 1, TA_MAType_T3, "matype"), TA_MAType_T3);

    // Arguments 1..5 are 0, 9, -1, 8 and infinity.
    const FactorOperatorCreateContext present = Call({Field(), Number(0), Number(9), Number(-1), Number(8),
                                                      Number(std::numeric_limits<double>::infinity())});
    // 0 fails the positivity check, and the message carries the caller's name p both in the text
    // and as the parameter.
    EXPECT_EQ(MessageOf([&] { Checks::ReadOptionalPositiveInt(present, 1, 5, "p"); }), "p must be > 0. (Parameter 'p')");
    EXPECT_EQ(Checks::ReadOptionalPositiveInt(present, 2, 5, "p"), 9);
    // 9 passes as an integer but is no MA type code; -1 fails the same way, reported under
    // slowk_matype.
    EXPECT_EQ(MessageOf([&] { Checks::ReadOptionalMaType(present, 2, TA_MAType_SMA, "matype"); }),
              "Unsupported MA type code: 9. (Parameter 'matype')");
    EXPECT_EQ(MessageOf([&] { Checks::ReadOptionalMaType(present, 3, TA_MAType_SMA, "slowk_matype"); }),
              "Unsupported MA type code: -1. (Parameter 'slowk_matype')");
    // 8 is accepted and maps to TA_MAType_T3.
    EXPECT_EQ(Checks::ReadOptionalMaType(present, 4, TA_MAType_SMA, "matype"), TA_MAType_T3);
    // Only the checks of the literal itself report, under their own parameter.
    EXPECT_EQ(MessageOf([&] { Checks::ReadOptionalFiniteDouble(present, 5, 0.0, "d"); }),
              "Value must be a finite number. (Parameter 'v')");
}

} // namespace
} // namespace Lumo::Factor::Extension
