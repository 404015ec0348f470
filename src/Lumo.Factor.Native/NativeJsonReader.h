#pragma once
// Reads one configuration object: the text must not be blank, must be one
// well-formed JSON document and its root must be an object. Keys are looked up
// in the root object only, first match ignoring case; JSON null counts as a
// missing key; a value of the wrong JSON kind is an ArgumentException naming the
// key in its canonical spelling (the spelling passed in, not the document's).
#include "Lumo.Factor.Native/NativeJsonWideNumbers.h"
#include "Lumo.Factor.Native/NativeStringMap.h"

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Lumo::Factor::Native {

class NativeJsonReader final {
public:
    // ArgumentException "Config JSON cannot be empty." / "Config JSON root must be an object."
    // (parameter "json"); JsonReaderException with the reader's text for malformed JSON.
    explicit NativeJsonReader(std::string_view json);
    // The elements point into the parser's document, so the reader stays where it was made.
    NativeJsonReader(const NativeJsonReader&) = delete;
    NativeJsonReader& operator=(const NativeJsonReader&) = delete;

    // The first root property whose name equals key ignoring case (JSON null included).
    bool TryGetPropertyIgnoreCase(std::string_view key, simdjson::dom::element& value) const;

    // nullopt when missing or null.
    std::optional<std::string> ReadString(std::string_view key) const;
    bool ReadBool(std::string_view key, bool defaultValue) const;
    // Only integer literals within the signed 32-bit range.
    int32_t ReadInt(std::string_view key, int32_t defaultValue) const;
    // The nearest double; a magnitude beyond the double range reads as an infinity,
    // which the callers' range checks refuse.
    double ReadDouble(std::string_view key, double defaultValue) const;
    std::optional<double> ReadNullableDouble(std::string_view key) const;
    // nullopt when missing or null and not required.
    std::optional<std::vector<std::string>> ReadStringArray(std::string_view key, bool required) const;
    // Names and values trimmed and non-empty, names unique ignoring case; nullopt when
    // missing or null and not required.
    std::optional<NativeStringMap> ReadStringDictionary(std::string_view key, bool required) const;

    // "Property <key> is required." (no parameter).
    [[noreturn]] static void ThrowRequired(std::string_view key);

private:
    // False for a missing key and for JSON null.
    bool TryGetValue(std::string_view key, simdjson::dom::element& value) const;
    // The raw text of key's value when it is a number the parser could not store.
    const std::string* WideNumberOf(std::string_view key) const;

    simdjson::dom::parser parser_;
    std::optional<NativeJsonWideNumbers> wideNumbers_;
    simdjson::dom::object root_;
};

} // namespace Lumo::Factor::Native
