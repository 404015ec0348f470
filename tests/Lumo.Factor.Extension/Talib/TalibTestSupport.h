/*
 * Test helpers for the TA-Lib set. Call builds a create context by hand from a name and a list of
 * CallArg values, and Build runs TalibFactory on that context and casts the result to the TA-Lib
 * operator type. ExtensionEngine returns an engine over a registry filled with all the extension
 * sets. Bars makes seeded price series whose columns feed both direct TA-Lib calls and FactorData.
 */
#pragma once
// Helpers of the TA-Lib set's tests: call sites made by hand for the factory,
// engines over a registry filled with the extension sets, and small data sets.
#include "Lumo.Factor.Core/CoreTestSupport.h"
#include "Lumo.Factor.Core/FactorData.h"
#include "Lumo.Factor.Core/FactorEngine.h"
#include "Lumo.Factor.Core/FactorOperatorCreateContext.h"
#include "Lumo.Factor.Core/FactorOperatorRegistry.h"
#include "Lumo.Factor.Extension/FactorExtensionRegistry.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibFunctionOperator.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibNative.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibOperatorTable.h"
#include "Platform/Exceptions.h"
#include "Platform/SharedArray.h"

#include <cmath>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace Lumo::Factor::Extension::Testing {

// One argument of a hand-made call: a field reference, a numeric literal or a string literal.
struct CallArg {
    // Kind decides which of Value or Text is read; a Field uses neither.
    enum class Kind { Field, Number, String } Kind;
    double Value = 0.0;
    std::string Text;
};

inline CallArg Field() { return {CallArg::Kind::Field, 0.0, {}}; }
inline CallArg Num(double value) { return {CallArg::Kind::Number, value, {}}; }
inline CallArg Str(std::string text) { return {CallArg::Kind::String, 0.0, std::move(text)}; }

// Positions count every argument in order. String arguments only raise StringCount, while fields
// and numbers both take the next ExpressionIndex, so Call("X", {Field(), Str("a"), Num(3)}) gives
// positions 0, 1 and 2 and expression indexes 0 and 1.
inline Core::FactorOperatorCreateContext Call(std::string name, std::initializer_list<CallArg> args)
{
    Core::FactorOperatorCreateContext context;
    context.Name = std::move(name);
    for (const CallArg& arg : args) {
        Core::FactorOperatorCreateArg created;
        created.Position = static_cast<int32_t>(context.Args.size());
        if (arg.Kind == CallArg::Kind::String) {
            created.Kind = Core::FactorOperatorCreateArg::StringKind;
            created.Text = arg.Text;
            ++context.StringCount;
        } else {
            created.Kind = Core::FactorOperatorCreateArg::ExpressionKind;
            created.ExpressionIndex = context.ExpressionCount++;
            // Only Number arguments set IsConstNumber; a Field is an expression whose Number stays
            // 0.
            created.IsConstNumber = arg.Kind == CallArg::Kind::Number;
            created.Number = arg.Value;
        }
        context.Args.push_back(created);
    }
    return context;
}

// The TA-Lib operator the factory builds for a call.
inline std::shared_ptr<const Operators::TalibFunctionOperator> Build(const Core::FactorOperatorCreateContext& context)
{
    // Yields null when the factory builds some other operator type, and callers that dereference
    // the result directly depend on the call being supported.
    return std::dynamic_pointer_cast<const Operators::TalibFunctionOperator>(TalibOperatorTable::TalibFactory(context));
}

using Core::Testing::MessageOf;

inline std::shared_ptr<Core::FactorEngine> ExtensionEngine()
{
    auto registry = std::make_shared<Core::FactorOperatorRegistry>();
    // Every extension set is registered into the registry, and the engine receives the same shared
    // pointer to it.
    FactorExtensionRegistry::RegisterDefaults(registry.get());
    return std::make_shared<Core::FactorEngine>(registry);
}

using Column = Platform::SharedArray<double>;

inline Column MakeColumn(const std::vector<double>& values)
{
    return Column::Copy(values);
}

// A random walk around 50 with high >= close >= low and positive volumes.
struct Bars {
    Column Open, High, Low, Close, Volume;

    // The same count and seed always give the same bars. Each step multiplies the level by the
    // exponential of a normal draw with deviation 0.02, so the level stays positive. High and low
    // lie within 1% above and below close, open falls uniformly between them, and volume is
    // rounded into [1000, 10000].
    explicit Bars(std::size_t count, unsigned seed = 7)
    {
        std::mt19937_64 random(seed);
        std::normal_distribution<double> step(0.0, 0.02);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<double> open(count), high(count), low(count), close(count), volume(count);
        double level = 50.0;
        for (std::size_t i = 0; i < count; ++i) {
            level *= std::exp(step(random));
            close[i] = level;
            high[i] = level * (1.0 + 0.01 * unit(random));
            low[i] = level * (1.0 - 0.01 * unit(random));
            open[i] = low[i] + (high[i] - low[i]) * unit(random);
            volume[i] = std::round(1000.0 + 9000.0 * unit(random));
        }
        Open = MakeColumn(open);
        High = MakeColumn(high);
        Low = MakeColumn(low);
        Close = MakeColumn(close);
        Volume = MakeColumn(volume);
    }

    Core::FactorDataPtr Data() const
    {
        // Field names are lower case, so expressions must refer to "open", "high", "low", "close"
        // and "volume".
        return std::make_shared<Core::FactorData>(Core::FactorData::FieldList{
            {"open", Open}, {"high", High}, {"low", Low}, {"close", Close}, {"volume", Volume}});
    }
};

} // namespace Lumo::Factor::Extension::Testing
