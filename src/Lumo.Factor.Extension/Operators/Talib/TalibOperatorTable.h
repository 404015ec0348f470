#pragma once
// The TA-Lib set: 54 names bound to one shared factory. The factory reduces the
// call's name to a TA-Lib key (letters and digits, upper-cased, less one leading
// "TS") and builds the operator of that key's row of the dispatch table.
#include "Lumo.Factor.Core/FactorOperatorCreateContext.h"
#include "Lumo.Factor.Core/FactorOperatorFactory.h"
#include "Lumo.Factor.Core/FactorOperatorRegistry.h"

#include <span>
#include <string>
#include <string_view>

namespace Lumo::Factor::Extension {

class TalibOperatorTable final {
public:
    TalibOperatorTable() = delete;

    using Builder = Core::FactorOperatorPtr (*)(const Core::FactorOperatorCreateContext& context);

    struct Row {
        std::string_view Name;
        std::string_view Key;
        Builder Build;
    };

    // The 54 names, in registration order.
    static void Register(Core::FactorOperatorRegistry& registry);
    // Binds name to the shared factory (made on first use, kept for the process).
    static void RegisterTalibCanonical(Core::FactorOperatorRegistry& registry, std::string_view name);
    // The operator of the key of context.Name; NotSupportedException
    // "Unsupported TALib extension operator: <name>." for a key outside the table.
    static Core::FactorOperatorPtr TalibFactory(const Core::FactorOperatorCreateContext& context);
    // The letters and decimal digits of name (by Unicode category of each UTF-16 unit),
    // upper-cased by the invariant mapping.
    static std::string NormalizeTalibKey(std::string_view name);
    // The dispatch key of a registered name: NormalizeTalibKey less one leading "TS" when
    // the key is longer than 3 characters.
    static std::string DispatchKey(std::string_view name);

    static std::span<const Row> Rows() noexcept;
    static const Core::FactorOperatorFactory& SharedFactory();
};

} // namespace Lumo::Factor::Extension
