/*
 * Turns text into bytes a terminal can show without obeying control codes in it. The constructor
 * settles the target encoding once, and later conversions depend on that choice. Latin-1 input is
 * filtered byte by byte, and only bytes from 0xA0 up reach the encoding-specific step. Text
 * already in the program's own bytes takes a separate static path that converts nothing.
 */
#include "cli/TerminalText.h"

#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kLastC1Control = 0x9F;
constexpr unsigned char kUtf8TwoByteLead = 0xC0;
constexpr unsigned char kUtf8Continuation = 0x80;
constexpr unsigned char kUtf8SixBits = 0x3F;
constexpr char kUnshowable = '?';
constexpr size_t kLongestCharacter = 8;  // bytes of one character in any encoding iconv knows
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

std::string upper(std::string text) {
    // The lambda takes unsigned char because toupper is undefined for negative values other than
    // EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool isLineControl(unsigned char byte) {
    return byte == '\n' || byte == '\t';
}

// Gives four characters, so 0x1B becomes \x1B; the buffer also has room for the terminating null.
std::string escaped(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

}  // namespace

TerminalText::TerminalText(std::string codeset) : codeset_(std::move(codeset)) {
    if (codeset_.empty())
        codeset_ = ::nl_langinfo(CODESET);
    const std::string name = upper(codeset_);
    utf8_ = name == "UTF-8" || name == "UTF8";
    latin1_ = name == "ISO-8859-1" || name == "ISO8859-1" || name == "LATIN1";
    // If iconv_open fails, converter_ equals kNoConverter and oneCharacter falls back to '?'.
    if (!utf8_ && !latin1_)
        converter_ = ::iconv_open(codeset_.c_str(), "ISO-8859-1");
}

TerminalText::~TerminalText() {
    if (converter_ != kNoConverter)
        ::iconv_close(converter_);
}

std::string TerminalText::escapeControls(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < kFirstPrintable && !isLineControl(byte)) || byte == kDelete)
            text += escaped(byte);
        else
            text += c;
    }
    return text;
}

std::string TerminalText::fromLatin1(std::string_view latin1) const {
    std::string text;
    text.reserve(latin1.size());
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        // Must come before the range test below, which would otherwise escape line breaks and tabs
        // too.
        if (isLineControl(byte))
            text += c;
        else if (byte < kFirstPrintable || (byte >= kDelete && byte <= kLastC1Control))
            text += escaped(byte);
        else if (byte < kDelete)
            text += c;  // ASCII is the same in every encoding a terminal uses
        else
            text += oneCharacter(byte);
    }
    return text;
}

std::string TerminalText::oneCharacter(unsigned char latin1) const {
    if (latin1_)
        return std::string(1, static_cast<char>(latin1));
    if (utf8_) {
        // Two bytes cover all of Latin-1: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        return {static_cast<char>(kUtf8TwoByteLead | (latin1 >> 6)),
                static_cast<char>(kUtf8Continuation | (latin1 & kUtf8SixBits))};
    }
    if (converter_ == kNoConverter)
        return std::string(1, kUnshowable);
    char in = static_cast<char>(latin1);
    char out[kLongestCharacter];
    char* inPtr = &in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    ::iconv(converter_, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
    // iconv advances outPtr and lowers outLeft, so the flush below appends right after the
    // character.
    if (::iconv(converter_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
        return std::string(1, kUnshowable);
    // Some encodings end a character with a shift back to their initial state.
    ::iconv(converter_, nullptr, nullptr, &outPtr, &outLeft);
    // The length comes from outPtr, as iconv writes no terminating null.
    return std::string(out, static_cast<size_t>(outPtr - out));
}
