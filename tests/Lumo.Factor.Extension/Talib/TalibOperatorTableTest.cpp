// Registration of the TA-Lib set and the factory's dispatch from a call's name to
// its builder: key normalisation, the one-time "TS" prefix, unsupported names.
#include "Lumo.Factor.Extension/Operators/Talib/TalibOperatorTable.h"
#include "TalibTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Lumo::Factor::Extension {
namespace {

using Testing::Build;
using Testing::Call;
using Testing::Field;
using Testing::MessageOf;
using Testing::Num;

// The fifty-four names in the order the table lists its rows; the first test compares the rows to
// this vector element by element, so adding, removing or reordering a row means editing it here as
// well.
const std::vector<std::string> Names{
    "TSAtr",    "TSMama",        "TSFama",      "TSRsi",         "TSAd",      "TSAdOsc",    "TSObv",   "TSMfi",
    "TSMom",    "TSRoc",         "TSTrix",      "TSMacd",        "TSMacdSig", "TSMacdHist", "TSAdx",   "TSCci",
    "TSDx",     "TSPlusDi",      "TSMinusDi",   "TSPlusDm",      "TSMinusDm", "TSTrange",   "TSBeta",  "TSCorrel",
    "TSLinReg", "TSLinRegAngle", "TSLinRegInt", "TSLinRegSlope", "TSStdDev",  "TSTaVar",    "TSBop",   "TSTrima",
    "TSTema",   "TSBbUp",        "TSBbMid",     "TSBbLow",       "TSSar",     "TSSarExt",   "TSTaWma", "TSDema",
    "TSKama",   "TSMidPoint",    "TSMidPrice",  "TSTsf",         "TSApo",     "TSCmo",      "TSPpo",   "TSRocP",
    "TSRocR",   "TSAroonUp",     "TSAroonDown", "TSAroonOsc",    "TSStochK",  "TSStochD"};

using FactoryFunction = Core::FactorOperatorPtr (*)(const Core::FactorOperatorCreateContext&);

// Tells whether a type-erased factory holds a plain function pointer equal to TalibFactory; when
// the stored callable is of any other type, target yields null and the answer is false.
bool IsTalibFactory(const Core::FactorOperatorFactory& factory)
{
    const FactoryFunction* target = factory.target<FactoryFunction>();
    return target != nullptr && *target == &TalibOperatorTable::TalibFactory;
}

// Checks the table itself, then registration into an empty registry, then the full default
// registration, and expects every TA-Lib name to resolve to the one TalibFactory in both
// registries.
TEST(TalibOperatorTableTest, RegistersTheFiftyFourNamesInOrderOnOneFactory)
{
    std::vector<std::string> rows;
    std::set<std::string> keys;
    for (const TalibOperatorTable::Row& row : TalibOperatorTable::Rows()) {
        rows.emplace_back(row.Name);
        keys.emplace(row.Key);
        // Each row's stored key must equal what DispatchKey computes from its name, so the table
        // cannot drift from the normaliser.
        EXPECT_EQ(TalibOperatorTable::DispatchKey(row.Name), row.Key) << row.Name;
    }
    EXPECT_EQ(rows, Names);
    // The key set catches two rows that collapse onto one dispatch key, which the ordered name
    // list alone would not.
    EXPECT_EQ(keys.size(), 54u);

    Core::FactorOperatorRegistry registry;
    FactorExtensionRegistry::RegisterTalibDefaults(registry);
    EXPECT_EQ(registry.Version(), 54);
    for (const std::string& name : Names) {
        Core::FactorOperatorFactory factory;
        ASSERT_TRUE(registry.TryGet(name, factory)) << name;
        EXPECT_TRUE(IsTalibFactory(factory)) << name;
    }

    // After every extension set is registered, each TA-Lib name must still resolve to TalibFactory
    // rather than to a factory from another set.
    Core::FactorOperatorRegistry full;
    FactorExtensionRegistry::RegisterDefaults(&full);
    for (const std::string& name : Names) {
        Core::FactorOperatorFactory factory;
        ASSERT_TRUE(full.TryGet(name, factory)) << name;
        EXPECT_TRUE(IsTalibFactory(factory)) << name;
    }
}

TEST(TalibOperatorTableTest, NormalisedKeysKeepLettersAndDigitsUpperCased)
{
    // Characters are upper-cased one code point at a time: a letter whose upper case is a single
    // code point changes, sharp s stays because it has no single-code-point upper case, and
    // anything that is neither a letter nor a decimal digit is dropped, so "Ext.TS Macd-Hist!"
    // loses its dot, space, hyphen and bang.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"ts_rsi", "TSRSI"},
        {"Ext.TS Macd-Hist!", "EXTTSMACDHIST"},
        {"\xc3\xbc"
         "ber\xd9\xa3",
         "\xc3\x9c"
         "BER\xd9\xa3"}, // u-umlaut upper-cased; Arabic-Indic three is a digit
        {"stra\xc3\x9f"
         "e",
         "STRA\xc3\x9f"
         "E"},                // sharp s has no simple upper-case mapping
        {"x\xc2\xb2y", "XY"}, // superscript two is not a decimal digit
        {"a\xf0\x9d\x90\x80"
         "b",
         "AB"}, // a letter outside the BMP is two surrogates
        {"\xca\xb0"
         "x",
         "\xca\xb0"
         "X"}, // modifier letter kept
        {"", ""},
    };
    for (const auto& [name, key] : cases) {
        EXPECT_EQ(TalibOperatorTable::NormalizeTalibKey(name), key) << name;
    }
    // The leading "TS" goes at most once, so "tsts" keeps its second "TS" and "TSTsf" becomes
    // "TSF", while "TS" and "TSX" come back unchanged.
    const std::vector<std::pair<std::string, std::string>> dispatch{
        {"TSAd", "AD"}, {"TSTsf", "TSF"}, {"ts_rsi", "RSI"}, {"TSX", "TSX"},
        {"TS", "TS"},   {"tsts", "TS"},   {"TSDx", "DX"},
    };
    for (const auto& [name, key] : dispatch) {
        EXPECT_EQ(TalibOperatorTable::DispatchKey(name), key) << name;
    }
}

// Dispatch chooses the builder from the key while the operator keeps the name as written. "TSTsf"
// reaches TSF with period 9, and "ts_rsi" reaches RSI but reports "ts_rsi" as its name.
TEST(TalibOperatorTableTest, DispatchEdgeCases)
{
    const auto ad = Build(Call("TSAd", {Field(), Field(), Field(), Field()}));
    // Build returns null when the factory's result is not a TA-Lib operator, so this check stops
    // the test before that pointer is dereferenced.
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(ad->SeriesInputCount(), 4);
    // DX called with no period argument must report a lookback of 14.
    EXPECT_EQ(Build(Call("TSDx", {Field(), Field(), Field()}))->Lookback(), 14);

    // Time series forecast, not a series called "F".
    const auto tsf = Build(Call("TSTsf", {Field(), Num(9)}));
    EXPECT_EQ(tsf->Lookback(), TA_TSF_Lookback(9));

    const auto rsi = Build(Call("ts_rsi", {Field()}));
    EXPECT_EQ(rsi->Name(), "ts_rsi");
    EXPECT_EQ(rsi->Lookback(), TA_RSI_Lookback(14));

    // Names absent from the table fail with the name as written in the message, including "TSWma"
    // (the set has "TSTaWma") and the family names "TSAroon" and "TSBbands", whose outputs are
    // registered one by one.
    for (const char* name : {"TSWma", "TSX", "Rsi2", "TSAroon", "TSBbands"}) {
        const auto context = Call(name, {Field()});
        EXPECT_EQ(MessageOf([&] { TalibOperatorTable::TalibFactory(context); }),
                  "Unsupported TALib extension operator: " + std::string(name) + ".");
        // The exception type is checked apart from its message.
        EXPECT_THROW(TalibOperatorTable::TalibFactory(context), Platform::NotSupportedException);
    }
}

TEST(TalibOperatorTableTest, SharedFactoryIsMadeOnce)
{
    // Equal addresses show that every call returns the same object.
    EXPECT_EQ(&TalibOperatorTable::SharedFactory(), &TalibOperatorTable::SharedFactory());
    EXPECT_TRUE(IsTalibFactory(TalibOperatorTable::SharedFactory()));
}

} // namespace
} // namespace Lumo::Factor::Extension
