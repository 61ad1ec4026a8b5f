/*
 * Turns JSON text into a tree of JsonValue and back. ParseJson runs a recursive descent over the
 * text: parseValue picks a method by the first character, and objects and arrays call it again for
 * their contents. The methods share one position, at_, which moves forward only, and a false from
 * one of them ends the whole parse without a result. WriteJson walks the tree the other way and
 * leaves commas, brackets and escapes to JsonObject, JsonArray and JsonPathString.
 */
#include "support/JsonRead.h"

#include <limits>

#include "support/JsonOut.h"

namespace {

// Good for one call of document, as at_ is never reset. It holds a view, so the text must outlive
// it. After a failure at_ and the value may be left halfway, which does no harm because document
// then drops both.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<JsonValue> document() {
        JsonValue value;
        if (!parseValue(value, 0))
            return std::nullopt;
        // Values stop right behind their last character, so "truex" passes parseValue and is
        // refused here, while a final line break is accepted.
        skipSpace();
        if (at_ != text_.size())
            return std::nullopt;
        return value;
    }

  private:
    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Near the end substr gives a shorter piece, which compares unequal, so no length check is
    // needed. at_ moves only on a match.
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w)
            return false;
        at_ += w.size();
        return true;
    }

    // The value must be freshly made: false and null rely on its default fields. depth counts the
    // containers around this value.
    bool parseValue(JsonValue& value, int depth) {
        skipSpace();
        if (at_ >= text_.size())
            return false;
        switch (text_[at_]) {
            case '{':
                // The outermost container sees depth 0 and the sixteenth sees 15; a seventeenth is
                // refused. This bounds the recursion, and so the stack that hostile or damaged
                // input can use up.
                return depth < kJsonMaxDepth && parseObject(value, depth + 1);
            case '[':
                return depth < kJsonMaxDepth && parseArray(value, depth + 1);
            case '"':
                value.type = JsonValue::Type::String;
                return parseString(value.text);
            case 't':
                value.type = JsonValue::Type::Bool;
                value.boolean = true;
                return word("true");
            case 'f':
                value.type = JsonValue::Type::Bool;
                return word("false");
            case 'n':
                return word("null");
            // Any other character lands here, also a stray ']' or ','; parseNumber refuses what
            // does not start with a minus or a digit.
            default:
                value.type = JsonValue::Type::Number;
                return parseNumber(value.number);
        }
    }

    // Expects at_ on the opening brace, which parseValue has seen but not consumed.
    bool parseObject(JsonValue& value, int depth) {
        value.type = JsonValue::Type::Object;
        ++at_;
        skipSpace();
        if (take('}'))
            return true;
        for (;;) {
            skipSpace();
            std::string key;
            // Checked on every pass, so a comma before the closing brace is refused: a key has to
            // follow it.
            if (at_ >= text_.size() || text_[at_] != '"' || !parseString(key))
                return false;
            if (value.find(key) != nullptr)
                return false;
            skipSpace();
            if (!take(':'))
                return false;
            // A new value for each member, so nothing of the previous one remains in it.
            JsonValue member;
            if (!parseValue(member, depth))
                return false;
            value.members.emplace_back(std::move(key), std::move(member));
            skipSpace();
            if (take('}'))
                return true;
            if (!take(','))
                return false;
        }
    }

    // Works like parseObject, with at_ on the opening bracket. "[1,]" fails because parseValue
    // finds ']' where an item must start.
    bool parseArray(JsonValue& value, int depth) {
        value.type = JsonValue::Type::Array;
        ++at_;
        skipSpace();
        if (take(']'))
            return true;
        for (;;) {
            JsonValue item;
            if (!parseValue(item, depth))
                return false;
            value.items.push_back(std::move(item));
            skipSpace();
            if (take(']'))
                return true;
            if (!take(','))
                return false;
        }
    }

    bool parseNumber(int64_t& number) {
        const bool negative = take('-');
        if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9')
            return false;
        // "01" is refused; "0" and "-0" pass, and both give 0.
        if (text_[at_] == '0' && at_ + 1 < text_.size() && text_[at_ + 1] >= '0' &&
            text_[at_ + 1] <= '9')
            return false;
        // Counted negative, so the most negative number fits as well.
        int64_t value = 0;
        constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            const int digit = text_[at_] - '0';
            // Tests before the step whether value * 10 - digit would fall below kMin; the division
            // rounds toward zero. With value at -922337203685477580 a digit 8 gives exactly kMin
            // and passes, while for 9 the limit is -922337203685477579 and the number is refused.
            if (value < (kMin + digit) / 10)
                return false;
            value = value * 10 - digit;
            ++at_;
        }
        // Refuses "1.5" and "1e3" outright rather than reading them as 1 with something left over.
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E'))
            return false;
        if (!negative) {
            // 9223372036854775808 without a minus gets this far, but has no positive int64_t;
            // negating kMin would overflow.
            if (value == kMin)
                return false;
            value = -value;
        }
        number = value;
        return true;
    }

    // Reads exactly four digits of either case: "00e9" gives 0xE9. Surrogates are let through, for
    // parseString to judge.
    bool hex4(uint32_t& unit) {
        if (at_ + 4 > text_.size())
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    static void appendUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // One well-formed UTF-8 sequence starting at at_, copied to out.
    bool utf8(std::string& out) {
        const auto byte = [&](size_t k) { return static_cast<uint8_t>(text_[k]); };
        const uint8_t lead = byte(at_);
        size_t length = 0;
        uint32_t cp = 0, minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, cp = lead & 0x1F, minimum = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, cp = lead & 0x0F, minimum = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, cp = lead & 0x07, minimum = 0x10000;
        else
            return false;
        // Keeps the loop below from reading past the end when the text is cut off inside a
        // sequence.
        if (at_ + length > text_.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((byte(at_ + k) & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (byte(at_ + k) & 0x3F);
        }
        // The same limits as in JsonOut.cpp, but a bad sequence fails the parse here instead of
        // being taken as Latin-1.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out.append(text_.substr(at_, length));
        at_ += length;
        return true;
    }

    // Appends to out, so callers pass an empty string. On success at_ is just past the closing
    // quote.
    bool parseString(std::string& out) {
        ++at_;  // the opening quote
        for (;;) {
            if (at_ >= text_.size())
                return false;
            const auto c = static_cast<uint8_t>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            // Control characters must come escaped, so a raw line break inside a string ends the
            // parse.
            if (c < 0x20)
                return false;
            // utf8 moves at_ itself, hence the continue before the step below.
            if (c >= 0x80) {
                if (!utf8(out))
                    return false;
                continue;
            }
            ++at_;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= text_.size())
                return false;
            const char e = text_[at_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t unit = 0;
                    if (!hex4(unit))
                        return false;
                    // The low half of a surrogate pair cannot come first.
                    if (unit >= 0xDC00 && unit <= 0xDFFF)
                        return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        uint32_t low = 0;
                        if (!word("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, unit);
                    break;
                }
                default:
                    return false;
            }
        }
    }

    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

// The pointer leads into members and is valid only while that vector is unchanged and alive.
const JsonValue* JsonValue::find(std::string_view key) const {
    for (const auto& [name, value] : members) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

// A member of another type counts as missing: the number 5 gives the fallback, not "5".
std::string JsonValue::textOf(std::string_view key, std::string fallback) const {
    const JsonValue* value = find(key);
    return value != nullptr && value->type == Type::String ? value->text : fallback;
}

int64_t JsonValue::numberOf(std::string_view key, int64_t fallback) const {
    const JsonValue* value = find(key);
    return value != nullptr && value->type == Type::Number ? value->number : fallback;
}

// The result holds its own copies of all strings, so text may go away afterwards.
std::optional<JsonValue> ParseJson(std::string_view text) {
    return Reader(text).document();
}

// Recurses once per level of nesting. What ParseJson returned reads back as an equal value, since
// order, keys and whole numbers are kept.
std::string WriteJson(const JsonValue& value) {
    switch (value.type) {
        case JsonValue::Type::Null:
            return "null";
        case JsonValue::Type::Bool:
            return value.boolean ? "true" : "false";
        case JsonValue::Type::Number:
            return std::to_string(value.number);
        case JsonValue::Type::String:
            // Text that is not valid UTF-8 is converted byte by byte, so a value filled in by hand
            // may read back different.
            return JsonPathString(value.text);
        case JsonValue::Type::Array: {
            JsonArray array;
            for (const JsonValue& item : value.items)
                array.addRaw(WriteJson(item));
            return array.str();
        }
        case JsonValue::Type::Object: {
            JsonObject object;
            for (const auto& [key, member] : value.members)
                object.addRaw(key, WriteJson(member));
            return object.str();
        }
    }
    // Reached only when type holds none of the enumerators; the output still parses.
    return "null";
}
