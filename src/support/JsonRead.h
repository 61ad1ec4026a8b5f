#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A strict reader for the JSON the program writes itself (the job history's lines): RFC 8259
// values with whole numbers only (no fraction or exponent: the program writes none), strings
// of well-formed UTF-8, objects without a key given twice, nesting at most kJsonMaxDepth
// deep. Anything else, or anything after the value but spaces, is no value at all: a line
// that does not read so is one the program did not write whole.
constexpr int kJsonMaxDepth = 16;

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    int64_t number = 0;
    std::string text;  // UTF-8
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // in the order written

    // The member of an object, or nullptr (also for a value that is not an object).
    const JsonValue* find(std::string_view key) const;
    // A member's text or number, or fallback when there is none of that type.
    std::string textOf(std::string_view key, std::string fallback = {}) const;
    int64_t numberOf(std::string_view key, int64_t fallback = 0) const;
    bool operator==(const JsonValue&) const = default;
};

std::optional<JsonValue> ParseJson(std::string_view text);
// The value written back as compact JSON (strings as UTF-8; controls escaped).
std::string WriteJson(const JsonValue& value);
