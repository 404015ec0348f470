// The user reference under docs/ names exactly the operators a new engine knows:
// every built-in operator in expressions.md, every operator of the extension sets in
// operators.md, and nothing the engine would reject as unknown. An operator counts
// as documented by a table row whose first cell starts with a backticked call form,
// "| `Mean(x, n)` | ...": the name before "(" is taken.
#include "Lumo.Factor.Core/FactorOperatorRegistry.h"
#include "Lumo.Factor.Core/Internal/Parsing/OperatorFactory.h"
#include "Lumo.Factor.Extension/FactorExtensionRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Lumo::Factor::Extension {
namespace {

const std::filesystem::path DocsDir{LUMO_DOCS_DIR};

bool IsIdentifierStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsIdentifierPart(char c)
{
    return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

// The operator a table row documents, or "" when the line is no such row.
std::string DocumentedName(std::string_view line)
{
    const auto skipBlanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
    };
    skipBlanks();
    if (line.empty() || line.front() != '|') {
        return "";
    }
    line.remove_prefix(1);
    skipBlanks();
    if (line.size() < 2 || line.front() != '`' || !IsIdentifierStart(line[1])) {
        return "";
    }
    line.remove_prefix(1);
    std::size_t end = 0;
    while (end < line.size() && IsIdentifierPart(line[end])) {
        ++end;
    }
    if (end == line.size() || line[end] != '(') {
        return "";
    }
    return std::string(line.substr(0, end));
}

// Documented name -> the line numbers of its rows.
using Documented = std::map<std::string, std::vector<int>>;

Documented ReadDocumented(const std::filesystem::path& file)
{
    std::ifstream in(file);
    Documented names;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string name = DocumentedName(line);
        if (!name.empty()) {
            names[std::move(name)].push_back(number);
        }
    }
    return names;
}

std::set<std::string> BuiltinNames()
{
    const std::vector<std::string> names = Core::Internal::OperatorFactory::BuiltinNames();
    return {names.begin(), names.end()};
}

std::set<std::string> RegisteredNames()
{
    Core::FactorOperatorRegistry registry;
    FactorExtensionRegistry::RegisterDefaults(&registry);
    const std::vector<std::string> names = registry.Names();
    return {names.begin(), names.end()};
}

// The names of `expected` that `documented` lacks, one per line.
std::string Missing(const std::set<std::string>& expected, const Documented& documented)
{
    std::string text;
    for (const std::string& name : expected) {
        if (!documented.contains(name)) {
            text += "  " + name + "\n";
        }
    }
    return text;
}

// The names of `documented` outside `known`, each with the lines of its rows.
std::string Unknown(const Documented& documented, const std::set<std::string>& known, const std::string& file)
{
    std::string text;
    for (const auto& [name, lines] : documented) {
        if (!known.contains(name)) {
            text += "  " + name + " (" + file;
            for (int line : lines) {
                text += ':';
                text += std::to_string(line);
            }
            text += ")\n";
        }
    }
    return text;
}

TEST(OperatorReferenceTest, RowPatternTakesTheNameOfABacktickedCallInTheFirstCell)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"| `Mean(x, n)` | rolling mean |", "Mean"},
        {"  |`TSRsi(x[, period])`|", "TSRsi"},
        {"| `CSScale(x[, target])` | `Mean(x, n)` |", "CSScale"},
        {"| `a + b` | `Add(a, b)` |", ""},
        {"| `$close` | field |", ""},
        {"| Mean(x, n) | no backticks |", ""},
        {"| `Mean` (x, n) |", ""},
        {"| `2Mean(x)` |", ""},
        {"|---|---|", ""},
        {"`Mean(x, n)` outside a table", ""},
    };
    for (const auto& [line, name] : cases) {
        EXPECT_EQ(DocumentedName(line), name) << line;
    }
}

TEST(OperatorReferenceTest, ExpressionReferenceDocumentsEveryBuiltinOperator)
{
    const std::filesystem::path file = DocsDir / "expressions.md";
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    const std::string missing = Missing(BuiltinNames(), ReadDocumented(file));
    EXPECT_TRUE(missing.empty()) << "built-in operators without a row in docs/expressions.md:\n" << missing;
}

TEST(OperatorReferenceTest, OperatorReferenceDocumentsEveryExtensionOperator)
{
    const std::filesystem::path file = DocsDir / "operators.md";
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    const std::string missing = Missing(RegisteredNames(), ReadDocumented(file));
    EXPECT_TRUE(missing.empty()) << "extension operators without a row in docs/operators.md:\n" << missing;
}

TEST(OperatorReferenceTest, EveryDocumentedOperatorIsKnownToANewEngine)
{
    std::set<std::string> known = BuiltinNames();
    const std::set<std::string> registered = RegisteredNames();
    known.insert(registered.begin(), registered.end());
    std::string unknown;
    for (const char* name : {"expressions.md", "operators.md"}) {
        const std::filesystem::path file = DocsDir / name;
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        unknown += Unknown(ReadDocumented(file), known, std::string("docs/") + name);
    }
    EXPECT_TRUE(unknown.empty()) << "documented operators that a new engine does not know:\n" << unknown;
}

} // namespace
} // namespace Lumo::Factor::Extension
