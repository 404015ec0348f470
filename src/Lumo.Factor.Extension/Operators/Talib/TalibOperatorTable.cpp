/*
 * Binds each TA-Lib operator name to the builder that makes its operator. A fixed table of 54 rows
 * pairs a registered name with a dispatch key and a builder. Register points every name at one
 * shared factory. When an operator is created, the factory reduces the call's name to a key, finds
 * it in a map built once from the table, and runs that row's builder. A function with several
 * outputs gets one row per output; those rows share one builder and differ only in a fixed output
 * index.
 */
#include "Lumo.Factor.Extension/Operators/Talib/TalibOperatorTable.h"

#include "Lumo.Factor.Core/Internal/Parsing/ExpressionChars.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibAdapters.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibInHouseBuilders.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibMultiOutputBuilders.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibSingleOutputBuilders.h"
#include "Platform/Exceptions.h"
#include "Platform/Text.h"

#include <array>
#include <unordered_map>

namespace Lumo::Factor::Extension {

namespace {

using Context = Core::FactorOperatorCreateContext;
using Core::FactorOperatorPtr;
using Operators::TalibAdapters;
using Single = TalibSingleOutputBuilders;
using Multi = TalibMultiOutputBuilders;
using InHouse = TalibInHouseBuilders;

// Builder for a function of one series and one optional period. The call takes 1 or 2 expressions,
// and the period is expression 1, read as "timeperiod" and DefaultPeriod when absent. Lookback
// turns the period into the operator's lookback.
template <TalibAdapters::UnaryPeriodFunction Function, TalibAdapters::PeriodLookback Lookback, int32_t DefaultPeriod>
FactorOperatorPtr UnaryPeriod(const Context& context)
{
    return Single::BuildUnaryPeriod(context, 1, 2, 1, DefaultPeriod, "timeperiod", Lookback,
                                    &TalibAdapters::UnaryPeriod<Function>);
}

// Builder for a function of one series with fast and slow periods and a moving-average type.
// BuildUnaryFastSlowMa reads all three, and Lookback is given them to give the lookback.
template <TalibAdapters::UnaryFastSlowMaFunction Function, TalibAdapters::FastSlowMaLookback Lookback>
FactorOperatorPtr UnaryFastSlowMa(const Context& context)
{
    return Single::BuildUnaryFastSlowMa(context, Lookback, &TalibAdapters::UnaryFastSlowMa<Function>);
}

// Turns a builder that takes an output index into a plain Builder, so each output can have its own
// row with the index fixed at compile time. The index is the builder's, not the row order: AROONUP
// is 1 and AROONDOWN is 0.
template <FactorOperatorPtr (*Build)(const Context&, int32_t), int32_t OutputIndex>
FactorOperatorPtr Output(const Context& context)
{
    return Build(context, OutputIndex);
}

// Name is what Register binds, and Key is what DispatchKey of a call's name must equal. All 54
// keys differ; a repeated key would lose its later row, because DispatchTable uses emplace.
constexpr std::array<TalibOperatorTable::Row, 54> Table{{
    {"TSAtr", "ATR", &Single::BuildAtr},
    {"TSMama", "MAMA", &Output<&Multi::BuildMama, 0>},
    {"TSFama", "FAMA", &Output<&Multi::BuildMama, 1>},
    {"TSRsi", "RSI", &UnaryPeriod<TA_RSI, TA_RSI_Lookback, 14>},
    {"TSAd", "AD", &InHouse::BuildAd},
    {"TSAdOsc", "ADOSC", &InHouse::BuildAdOsc},
    {"TSObv", "OBV", &Single::BuildObv},
    {"TSMfi", "MFI", &Single::BuildMfi},
    {"TSMom", "MOM", &UnaryPeriod<TA_MOM, TA_MOM_Lookback, 10>},
    {"TSRoc", "ROC", &UnaryPeriod<TA_ROC, TA_ROC_Lookback, 10>},
    {"TSTrix", "TRIX", &UnaryPeriod<TA_TRIX, TA_TRIX_Lookback, 30>},
    {"TSMacd", "MACD", &Output<&Multi::BuildMacd, 0>},
    {"TSMacdSig", "MACDSIG", &Output<&Multi::BuildMacd, 1>},
    {"TSMacdHist", "MACDHIST", &Output<&Multi::BuildMacd, 2>},
    {"TSAdx", "ADX", &InHouse::BuildAdx},
    {"TSCci", "CCI",
     [](const Context& context) {
         // CCI takes 3 or 4 expressions: three series, then an optional period at expression 3
         // (default 14).
         return Single::BuildHlcPeriod(context, 3, 4, 3, 14, TA_CCI_Lookback, &TalibAdapters::HlcPeriod<TA_CCI>);
     }},
    {"TSDx", "DX", &InHouse::BuildDx},
    {"TSPlusDi", "PLUSDI", &InHouse::BuildPlusDi},
    {"TSMinusDi", "MINUSDI", &InHouse::BuildMinusDi},
    {"TSPlusDm", "PLUSDM", &InHouse::BuildPlusDm},
    {"TSMinusDm", "MINUSDM", &InHouse::BuildMinusDm},
    {"TSTrange", "TRANGE", &Single::BuildTrange},
    {"TSBeta", "BETA", &InHouse::BuildBeta},
    {"TSCorrel", "CORREL", &InHouse::BuildCorrel},
    {"TSLinReg", "LINREG", &UnaryPeriod<TA_LINEARREG, TA_LINEARREG_Lookback, 14>},
    {"TSLinRegAngle", "LINREGANGLE", &UnaryPeriod<TA_LINEARREG_ANGLE, TA_LINEARREG_ANGLE_Lookback, 14>},
    {"TSLinRegInt", "LINREGINT", &UnaryPeriod<TA_LINEARREG_INTERCEPT, TA_LINEARREG_INTERCEPT_Lookback, 14>},
    {"TSLinRegSlope", "LINREGSLOPE", &UnaryPeriod<TA_LINEARREG_SLOPE, TA_LINEARREG_SLOPE_Lookback, 14>},
    {"TSStdDev", "STDDEV", &InHouse::BuildStdDev},
    {"TSTaVar", "TAVAR", &InHouse::BuildTaVar},
    {"TSBop", "BOP", &Single::BuildBop},
    {"TSTrima", "TRIMA", &UnaryPeriod<TA_TRIMA, TA_TRIMA_Lookback, 30>},
    {"TSTema", "TEMA", &UnaryPeriod<TA_TEMA, TA_TEMA_Lookback, 30>},
    {"TSBbUp", "BBUP", &Output<&Multi::BuildBbands, 0>},
    {"TSBbMid", "BBMID", &Output<&Multi::BuildBbands, 1>},
    {"TSBbLow", "BBLOW", &Output<&Multi::BuildBbands, 2>},
    {"TSSar", "SAR", &InHouse::BuildSar},
    {"TSSarExt", "SAREXT", &Single::BuildSarExt},
    {"TSTaWma", "TAWMA", &UnaryPeriod<TA_WMA, TA_WMA_Lookback, 30>},
    {"TSDema", "DEMA", &UnaryPeriod<TA_DEMA, TA_DEMA_Lookback, 30>},
    {"TSKama", "KAMA", &UnaryPeriod<TA_KAMA, TA_KAMA_Lookback, 30>},
    {"TSMidPoint", "MIDPOINT", &InHouse::BuildMidPoint},
    {"TSMidPrice", "MIDPRICE", &InHouse::BuildMidPrice},
    {"TSTsf", "TSF", &UnaryPeriod<TA_TSF, TA_TSF_Lookback, 14>},
    {"TSApo", "APO", &UnaryFastSlowMa<TA_APO, TA_APO_Lookback>},
    {"TSCmo", "CMO", &UnaryPeriod<TA_CMO, TA_CMO_Lookback, 14>},
    {"TSPpo", "PPO", &UnaryFastSlowMa<TA_PPO, TA_PPO_Lookback>},
    {"TSRocP", "ROCP", &UnaryPeriod<TA_ROCP, TA_ROCP_Lookback, 10>},
    {"TSRocR", "ROCR", &UnaryPeriod<TA_ROCR, TA_ROCR_Lookback, 10>},
    {"TSAroonUp", "AROONUP", &Output<&Multi::BuildAroon, 1>},
    {"TSAroonDown", "AROONDOWN", &Output<&Multi::BuildAroon, 0>},
    {"TSAroonOsc", "AROONOSC",
     [](const Context& context) {
         // AROONOSC takes 2 or 3 expressions: two series, then an optional period at expression 2
         // (default 14).
         return Single::BuildHlPeriod(context, 2, 3, 2, 14, TA_AROONOSC_Lookback,
                                      &TalibAdapters::HlPeriod<TA_AROONOSC>);
     }},
    {"TSStochK", "STOCHK", &Output<&Multi::BuildStoch, 0>},
    {"TSStochD", "STOCHD", &Output<&Multi::BuildStoch, 1>},
}};

// Built on the first call under the language's static-initialisation guarantee, and never deleted.
// Its string_view keys point into the table's string literals, which have static storage.
const std::unordered_map<std::string_view, TalibOperatorTable::Builder>& DispatchTable()
{
    static const auto* const table = [] {
        auto* map = new std::unordered_map<std::string_view, TalibOperatorTable::Builder>();
        for (const TalibOperatorTable::Row& row : Table) {
            // emplace keeps the first builder when a key is already present.
            map->emplace(row.Key, row.Build);
        }
        return map;
    }();
    return *table;
}

} // namespace

std::span<const TalibOperatorTable::Row> TalibOperatorTable::Rows() noexcept
{
    return Table;
}

const Core::FactorOperatorFactory& TalibOperatorTable::SharedFactory()
{
    static const auto* const factory = new Core::FactorOperatorFactory(&TalibFactory);
    return *factory;
}

void TalibOperatorTable::Register(Core::FactorOperatorRegistry& registry)
{
    for (const Row& row : Table) {
        // Every name goes to the same factory object, so the factory has only context.Name to tell
        // the rows apart.
        RegisterTalibCanonical(registry, row.Name);
    }
}

void TalibOperatorTable::RegisterTalibCanonical(Core::FactorOperatorRegistry& registry, std::string_view name)
{
    registry.Register(name, SharedFactory());
}

std::string TalibOperatorTable::NormalizeTalibKey(std::string_view name)
{
    using Core::Internal::ExpressionChars;
    // Works in UTF-16 units so ExpressionChars can classify each unit. For example, "ts_rsi" keeps
    // "tsrsi" and becomes "TSRSI".
    std::u16string kept;
    for (const char16_t unit : Platform::Utf8ToUtf16(name)) {
        if (ExpressionChars::IsLetter(unit) || ExpressionChars::IsDigit(unit)) {
            kept.push_back(unit);
        }
    }
    return Platform::ToUpperInvariant(Platform::Utf16ToUtf8(kept));
}

std::string TalibOperatorTable::DispatchKey(std::string_view name)
{
    std::string key = NormalizeTalibKey(name);
    // Length is counted in UTF-16 units. "TSTsf" normalises to "TSTSF", which has 5 units and so
    // becomes "TSF". "TSF" itself has only 3 units, keeps its "TS", and also reaches the TSF row.
    if (Platform::Utf8ToUtf16(key).size() > 3 && key.starts_with("TS")) {
        key.erase(0, 2);
    }
    return key;
}

Core::FactorOperatorPtr TalibOperatorTable::TalibFactory(const Core::FactorOperatorCreateContext& context)
{
    const std::unordered_map<std::string_view, Builder>& table = DispatchTable();
    // The lookup uses the normalised key, not the registered name, so "TSRsi", "ts_rsi" and "RSI"
    // all reach the RSI row.
    const auto found = table.find(DispatchKey(context.Name));
    if (found == table.end()) {
        throw Platform::NotSupportedException("Unsupported TALib extension operator: " + context.Name + ".");
    }
    // The row's builder checks the call's arguments and may throw.
    return found->second(context);
}

} // namespace Lumo::Factor::Extension
