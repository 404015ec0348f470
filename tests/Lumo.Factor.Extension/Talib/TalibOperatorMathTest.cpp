// The bridge's own steps: laying packed output onto rows, return-code messages,
// the runs over 0 rows and over series shorter than the lookback, and the output
// index checks of the three-output run.
#include "Lumo.Factor.Extension/Operators/Talib/TalibOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibOutputCache.h"
#include "Platform/SharedArrayExpectations.h"
#include "TalibTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Lumo::Factor::Extension::Operators {
namespace {

using Testing::MessageOf;
using Array = TalibOperatorMath::Array;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Expectations on a plain vector of rows.
void ExpectRows(const std::vector<double>& actual, const std::vector<double>& expected)
{
    // Copies the plain rows into an Array so they get the same NaN-aware comparison as the
    // operators' results.
    Platform::Testing::ExpectValues(Array::Copy(actual), expected);
}

// One placement case. Count is the number of destination rows, and Packed holds TA-Lib's results
// from index 0. Range is the begin row and element count TA-Lib reports, and Expected is the rows
// after placement.
struct PlaceCase {
    const char* Label;
    int32_t Count;
    std::vector<double> Packed;
    TalibOutputRange Range;
    std::vector<double> Expected;
};

TEST(TalibOperatorMathTest, PlacePackedOutputKeepsNaNOutsideTheReportedRows)
{
    // Range {2, 3} puts packed 1, 2, 3 on rows 2 to 4 and leaves rows 0 and 1 NaN. A range that
    // starts outside the rows or has no length places nothing. A length past the rows or past the
    // packed values is cut to whichever ends first: {1, 4} with two packed values fills only rows
    // 1 and 2.
    const std::vector<PlaceCase> cases{
        {"after the lookback", 5, {1, 2, 3, 9, 9}, {2, 3}, {NaN, NaN, 1, 2, 3}},
        {"from row 0", 3, {1, 2, 3}, {0, 3}, {1, 2, 3}},
        {"no results", 4, {1, 2, 3, 4}, {2, 0}, {NaN, NaN, NaN, NaN}},
        {"negative length", 4, {1, 2, 3, 4}, {0, -1}, {NaN, NaN, NaN, NaN}},
        {"negative begin", 4, {1, 2, 3, 4}, {-1, 2}, {NaN, NaN, NaN, NaN}},
        {"begin at the end", 4, {1, 2, 3, 4}, {4, 1}, {NaN, NaN, NaN, NaN}},
        {"length past the end", 4, {1, 2, 3, 4}, {2, 10}, {NaN, NaN, 1, 2}},
        {"packed shorter than length", 5, {7, 8}, {1, 4}, {NaN, 7, 8, NaN, NaN}},
        {"extreme range", 3, {1, 2, 3}, {2147483647, 2147483647}, {NaN, NaN, NaN}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.Label);
        // The destination starts all NaN so the expectations show exactly which rows the placement
        // wrote.
        std::vector<double> destination(static_cast<std::size_t>(c.Count), NaN);
        TalibOperatorMath::PlacePackedOutput(c.Count, c.Packed, c.Range, destination);
        ExpectRows(destination, c.Expected);
    }
    // Packed values at the start of the destination itself move onto their rows.
    std::vector<double> inPlace{1, 2, 3, 4, 5, 6};
    TalibOperatorMath::PlacePackedOutput(6, std::span<const double>(inPlace), {2, 4}, inPlace);
    // Rows 0 and 1 keep their own values because only the reported rows are written. Rows 2 to 5
    // get the first four packed values even though the source and the destination are the same
    // buffer.
    ExpectRows(inPlace, {1, 2, 1, 2, 3, 4});
}

TEST(TalibOperatorMathTest, EnsureSuccessNamesTheReturnCode)
{
    // A success code returns without throwing, which MessageOf reports as the text "no error".
    EXPECT_EQ(MessageOf([] { TalibOperatorMath::EnsureSuccess("TSRsi", TA_SUCCESS); }), "no error");
    // Known TA-Lib codes appear by name in the message. Any other code, negatives included, is
    // printed as its number.
    const std::vector<std::pair<int, std::string>> cases{
        {TA_BAD_PARAM, "TALib TSRsi failed with code BadParam."},
        {TA_ALLOC_ERR, "TALib TSRsi failed with code AllocErr."},
        {TA_OUT_OF_RANGE_START_INDEX, "TALib TSRsi failed with code OutOfRangeStartIndex."},
        {TA_OUT_OF_RANGE_END_INDEX, "TALib TSRsi failed with code OutOfRangeEndIndex."},
        {TA_INTERNAL_ERROR, "TALib TSRsi failed with code InternalError."},
        {TA_UNKNOWN_ERR, "TALib TSRsi failed with code UnknownErr."},
        {4242, "TALib TSRsi failed with code 4242."},
        {-3, "TALib TSRsi failed with code -3."},
    };
    for (const auto& [code, message] : cases) {
        EXPECT_EQ(MessageOf([code] { TalibOperatorMath::EnsureSuccess("TSRsi", code); }), message);
        // The message check alone would pass for any exception type, so this pins the type as
        // well.
        EXPECT_THROW(TalibOperatorMath::EnsureSuccess("TSRsi", code), Platform::InvalidOperationException);
    }
}

TEST(TalibOperatorMathTest, SmallHelpers)
{
    const Array nan = TalibOperatorMath::CreateNaNArray(3);
    ASSERT_EQ(nan.size(), 3u);
    EXPECT_TRUE(std::isnan(nan[0]) && std::isnan(nan[2]));
    EXPECT_EQ(TalibOperatorMath::CreateNaNArray(0).size(), 0u);
    // The range is inclusive at both ends, like TA-Lib's start and end indices, so 20 rows end at
    // index 19.
    const TalibInputRange range = TalibOperatorMath::CreateInputRange(20);
    EXPECT_EQ(range.StartIndex, 0);
    EXPECT_EQ(range.EndIndex, 19);
    const Array original = Array::Copy(std::vector<double>{1.0, -0.0, NaN});
    // Clone must give a separate buffer, not a second handle on the same one, and must keep -0's
    // sign and the NaN.
    const Array copy = TalibOperatorMath::Clone(original);
    EXPECT_FALSE(copy.SameAs(original));
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy[0], 1.0);
    EXPECT_TRUE(std::signbit(copy[1]));
    EXPECT_TRUE(std::isnan(copy[2]));
}

TEST(TalibOperatorMathTest, RunSingleOverNoRowsCallsNothing)
{
    // The scope holds the output caches that the shared runs look up by key. It is checked at the
    // end to show that a zero-row run left no entry behind.
    Core::FactorEvaluationScope scope;
    int calls = 0;
    const TalibSingleEval eval = [&](TalibInputRange, double*, TalibOutputRange&) {
        ++calls;
        return TA_SUCCESS;
    };
    // Zero rows return an empty array before the callback is reached, so calls stays 0.
    EXPECT_EQ(TalibOperatorMath::RunSingle("TSRsi", 0, eval).size(), 0u);
    const Array input;
    const std::array<Array, 1> inputs{input};
    const TalibDoubleEval eval2 = [&](TalibInputRange, double*, double*, TalibOutputRange&) {
        ++calls;
        return TA_SUCCESS;
    };
    const TalibTripleEval eval3 = [&](TalibInputRange, double*, double*, double*, TalibOutputRange&) {
        ++calls;
        return TA_SUCCESS;
    };
    EXPECT_EQ(TalibOperatorMath::RunDoubleShared(&scope, "TEST|empty", "X", 0, 0, inputs, eval2).size(), 0u);
    // Index 7 is out of range for three outputs, yet zero rows return empty without any check of
    // the index failing.
    EXPECT_EQ(TalibOperatorMath::RunTripleShared(&scope, "TEST|empty", "X", 0, 7, inputs, eval3).size(), 0u);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(scope.Get<TalibOutputCache<2>>().Find("TEST|empty"), nullptr);
    EXPECT_EQ(scope.Get<TalibOutputCache<3>>().Find("TEST|empty"), nullptr);
}

TEST(TalibOperatorMathTest, RunSingleLaysRsiAfterItsLookback)
{
    const Testing::Bars bars(20);
    const Array rsi =
        TalibOperatorMath::RunSingle("TSRsi", 20, [&](TalibInputRange in, double* out, TalibOutputRange& r) {
            // The callback passes the input range and output pointer to TA-Lib and lets it fill in
            // the begin row and count. RunSingle then uses those to lay the packed values onto
            // rows.
            return TA_RSI(in.StartIndex, in.EndIndex, bars.Close.data(), 14, &r.BeginIndex, &r.ElementCount, out);
        });
    std::vector<double> direct(20);
    int begin = 0;
    int count = 0;
    ASSERT_EQ(TA_RSI(0, 19, bars.Close.data(), 14, &begin, &count, direct.data()), TA_SUCCESS);
    ASSERT_EQ(begin, 14);
    ASSERT_EQ(count, 6);
    // Fourteen NaN rows cover RSI's lookback of 14, followed by the six packed values, so row 14
    // holds direct[0].
    std::vector<double> expected(14, NaN);
    expected.insert(expected.end(), direct.begin(), direct.begin() + 6);
    Platform::Testing::ExpectValues(rsi, expected);

    // Shorter than the lookback: TA-Lib reports no results and every row stays NaN.
    const Array shortRsi =
        TalibOperatorMath::RunSingle("TSRsi", 10, [&](TalibInputRange in, double* out, TalibOutputRange& r) {
            return TA_RSI(in.StartIndex, in.EndIndex, bars.Close.data(), 14, &r.BeginIndex, &r.ElementCount, out);
        });
    Platform::Testing::ExpectValues(shortRsi, std::vector<double>(10, NaN));
}

TEST(TalibOperatorMathTest, RunSingleReportsTheCodeTalibRejectsWith)
{
    const Testing::Bars bars(30);
    // TA-Lib's RSI refuses each of these periods with BadParam. RunSingle turns that code into the
    // exception message instead of returning rows.
    for (const int period : {1, 100001, 2147483647}) {
        EXPECT_EQ(MessageOf([&] {
                      TalibOperatorMath::RunSingle("TSRsi", 30,
                                                   [&](TalibInputRange in, double* out, TalibOutputRange& r) {
                                                       return TA_RSI(in.StartIndex, in.EndIndex, bars.Close.data(),
                                                                     period, &r.BeginIndex, &r.ElementCount, out);
                                                   });
                  }),
                  "TALib TSRsi failed with code BadParam.")
            << period;
    }
}

TEST(TalibOperatorMathTest, TripleRunRejectsAnOutputIndexOnAMissAfterStoringAndOnAHitBeforeTakingAUse)
{
    Core::FactorEvaluationScope scope;
    const std::string key = "TEST|index";
    const Array input = Array::Copy(std::vector<double>{1, 2, 3});
    const std::array<Array, 1> inputs{input};
    int calls = 0;
    const TalibTripleEval eval = [&](TalibInputRange, double* a, double* b, double* c, TalibOutputRange& r) {
        ++calls;
        a[0] = 1;
        b[0] = 2;
        c[0] = 3;
        // The callback reports one result on row 2, so each of the three outputs has its value
        // there.
        r = {2, 1};
        return TA_SUCCESS;
    };
    const std::string message = "Output index must be 0..2. (Parameter 'outputIndex')\nActual value was 3.";
    // On a miss with index 3, the run calls TA-Lib and stores all three outputs first, and only
    // then rejects the index.
    EXPECT_EQ(MessageOf([&] { TalibOperatorMath::RunTripleShared(&scope, key, "X", 3, 3, inputs, eval); }), message);
    const auto stored = scope.Get<TalibOutputCache<3>>().Find(key);
    ASSERT_NE(stored, nullptr);
    // The stored entry is left with two uses, so the rejected first call still took one.
    EXPECT_EQ(stored->RemainingUses(), 2);
    EXPECT_EQ(MessageOf([&] { TalibOperatorMath::RunTripleShared(&scope, key, "X", 3, -1, inputs, eval); }),
              "Output index must be 0..2. (Parameter 'outputIndex')\nActual value was -1.");
    // On a hit, index -1 is rejected before a use is taken, so the count stays 2 and TA-Lib is not
    // called again.
    EXPECT_EQ(stored->RemainingUses(), 2);
    EXPECT_EQ(calls, 1);
    // A valid index on the hit reads output 2 from the cache, giving 3 on row 2, while calls stays
    // 1.
    Platform::Testing::ExpectValues(TalibOperatorMath::RunTripleShared(&scope, key, "X", 3, 2, inputs, eval),
                                    {NaN, NaN, 3});
    EXPECT_EQ(calls, 1);
}

TEST(TalibOperatorMathTest, DoubleRunTakesOutputOneForEveryNonZeroIndex)
{
    Core::FactorEvaluationScope scope;
    const Array input = Array::Copy(std::vector<double>{1, 2});
    const std::array<Array, 1> inputs{input};
    const TalibDoubleEval eval = [&](TalibInputRange, double* a, double* b, TalibOutputRange& r) {
        a[0] = 10;
        b[0] = 20;
        r = {1, 1};
        return TA_SUCCESS;
    };
    // Any non-zero index, here 5, selects the second output, which puts 20 on row 1.
    Platform::Testing::ExpectValues(TalibOperatorMath::RunDoubleShared(&scope, "TEST|double", "X", 2, 5, inputs, eval),
                                    {NaN, 20});
    Platform::Testing::ExpectValues(TalibOperatorMath::RunDoubleShared(&scope, "TEST|double", "X", 2, 0, inputs, eval),
                                    {NaN, 10});
    // After these two reads the key is no longer found in the two-output cache.
    EXPECT_EQ(scope.Get<TalibOutputCache<2>>().Find("TEST|double"), nullptr);
}

TEST(TalibOperatorMathTest, AFailedCallStoresNothing)
{
    Core::FactorEvaluationScope scope;
    const Array input = Array::Copy(std::vector<double>{1, 2});
    const std::array<Array, 1> inputs{input};
    const TalibTripleEval eval = [](TalibInputRange, double*, double*, double*, TalibOutputRange&) {
        return TA_BAD_PARAM;
    };
    EXPECT_EQ(MessageOf([&] {
                  TalibOperatorMath::RunTripleShared(&scope, "TEST|failed", "TSMacd", 2, 0, inputs, eval);
              }),
              "TALib TSMacd failed with code BadParam.");
    // A failing code throws before anything is published, so no entry remains under the key.
    EXPECT_EQ(scope.Get<TalibOutputCache<3>>().Find("TEST|failed"), nullptr);
}

TEST(TalibOperatorMathTest, ACachedEntryWithoutTheAskedOutputFails)
{
    Core::FactorEvaluationScope scope;
    const Array input = Array::Copy(std::vector<double>{1, 2});
    const std::array<Array, 1> inputs{input};
    // With no entry under the key, FindOrBegin begins a computation. Publishing an empty second
    // output then sets up an entry that lacks the output asked for.
    const auto found = scope.Get<TalibOutputCache<2>>().FindOrBegin("TEST|null", inputs, 2);
    ASSERT_TRUE(found.Begun);
    found.Computation->Publish(DoubleOutputCacheEntry::Outputs{input, Array()});
    const TalibDoubleEval eval = [](TalibInputRange, double*, double*, TalibOutputRange&) { return TA_SUCCESS; };
    // Index 1 hits that entry and meets the null array. The run reports it by the operator's name
    // instead of returning rows.
    EXPECT_EQ(MessageOf([&] {
                  TalibOperatorMath::RunDoubleShared(&scope, "TEST|null", "TSFama", 2, 1, inputs, eval);
              }),
              "Unexpected null cached output for TSFama.");
}

} // namespace
} // namespace Lumo::Factor::Extension::Operators
