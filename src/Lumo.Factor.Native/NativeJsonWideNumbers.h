#pragma once
// The numbers of a JSON text that are well-formed but that the parser cannot store:
// integers beyond 64 bits and magnitudes beyond the double range. The parser refuses
// the whole document for one of them, though a number is judged only where a reader
// reads it. Each is written as 0 in a copy of the text, which then parses; the raw
// text of those that are values of the root object is kept by member position, for
// the readers to judge.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Lumo::Factor::Native {

class NativeJsonWideNumbers final {
public:
    // None when the text holds no such number (or is not JSON that a rewrite could mend).
    static std::optional<NativeJsonWideNumbers> Find(std::string_view json);

    // The text with every such number written as 0.
    const std::string& Text() const noexcept { return text_; }
    // The raw text of the number that is the value of the root member at memberIndex.
    const std::string* RootValue(std::size_t memberIndex) const noexcept;

private:
    std::string text_;
    std::vector<std::pair<std::size_t, std::string>> rootValues_;
};

} // namespace Lumo::Factor::Native
