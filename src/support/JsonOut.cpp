/*
 * Builds JSON text piece by piece in a growing string. Text is cut into code points, which
 * appendEscaped writes either as an escape or as UTF-8. The adders of an object go through member,
 * which writes comma, key and colon, so a value must follow at once. The closing bracket is added
 * by str to a copy, so more members can still be added after a call to it.
 */
#include "support/JsonOut.h"

#include <cstdio>

namespace {

// The code point must be at most 0x10FFFF and no surrogate, since neither is checked here. Callers
// see to it: they pass a single byte or what utf8SequenceAt accepted.
void appendEscaped(std::string& out, uint32_t codePoint) {
    switch (codePoint) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    // JSON demands escapes below 0x20 only; DEL and the controls up to 0x9F are escaped too. The
    // escape takes six characters and the final null, so buf is large enough.
    if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(codePoint));
        out += buf;
    } else if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        // For 0xE9 this gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when there is none.
size_t utf8SequenceAt(std::string_view s, size_t i, uint32_t& codePoint) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t lead = byte(i);
    size_t length = 0;
    uint32_t minimum = 0;
    // 0xC0 and 0xC1 could start only overlong forms, and 0xF5 upwards only values past 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to s[i + length - 1].
    if (i + length > s.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // The minimum refuses overlong forms: E0 80 80 decodes to 0, below 0x800. ED A0 80 decodes to
    // the surrogate 0xD800.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

std::string JsonLatin1String(std::string_view latin1) {
    std::string out = "\"";
    // Without the cast, a signed char such as 0xE9 would widen to a huge code point.
    for (const char c : latin1)
        appendEscaped(out, static_cast<uint8_t>(c));
    return out + "\"";
}

std::string JsonPathString(std::string_view bytes) {
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        uint32_t codePoint = 0;
        const size_t length =
            static_cast<uint8_t>(bytes[i]) < 0x80 ? 0 : utf8SequenceAt(bytes, i, codePoint);
        // ASCII and stray bytes advance by one, so decoding starts afresh at the very next byte.
        if (length == 0) {
            appendEscaped(out, static_cast<uint8_t>(bytes[i]));
            ++i;
        } else {
            appendEscaped(out, codePoint);
            i += length;
        }
    }
    return out + "\"";
}

// Does not look for an earlier member of the same key; a caller that needs unique keys asks has
// first.
JsonObject& JsonObject::member(std::string_view key) {
    if (!empty_)
        body_ += ",";
    empty_ = false;
    keys_.emplace_back(key);
    // The program's keys are ASCII; a key read back from a file keeps its UTF-8.
    body_ += JsonPathString(key);
    body_ += ":";
    return *this;
}

// Compares the keys as they were given, before escaping.
bool JsonObject::has(std::string_view key) const {
    for (const std::string& k : keys_) {
        if (k == key)
            return true;
    }
    return false;
}

JsonObject& JsonObject::add(std::string_view key, std::string_view latin1Text) {
    member(key).body_ += JsonLatin1String(latin1Text);
    return *this;
}

JsonObject& JsonObject::addPath(std::string_view key, std::string_view bytes) {
    member(key).body_ += JsonPathString(bytes);
    return *this;
}

JsonObject& JsonObject::add(std::string_view key, int64_t value) {
    member(key).body_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::add(std::string_view key, bool value) {
    member(key).body_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::addNull(std::string_view key) {
    member(key).body_ += "null";
    return *this;
}

// The text goes in unchecked, so it must be exactly one complete JSON value.
JsonObject& JsonObject::addRaw(std::string_view key, std::string_view json) {
    member(key).body_ += json;
    return *this;
}

JsonArray& JsonArray::addRaw(std::string_view json) {
    if (!empty_)
        body_ += ",";
    empty_ = false;
    body_ += json;
    return *this;
}
