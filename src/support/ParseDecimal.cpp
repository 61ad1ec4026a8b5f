/*
 * Reads the first run of digits in a text as a byte; the pointer form adds only a null test.
 */
#include "support/ParseDecimal.h"

namespace {
constexpr uint32_t kDecimalBase = 10;
constexpr uint32_t kByteModulus = 256;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

uint8_t ParseDecimal(const char* text) {
    if (text == nullptr)
        return 0;
    return ParseDecimal(std::string_view(text));
}

uint8_t ParseDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] != '\0' && !isDigit(text[i]))
        ++i;
    uint32_t value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        // Reducing at each digit keeps value below 256, so no length overflows: 300 goes 3, 30,
        // 44.
        value = (value * kDecimalBase + static_cast<uint32_t>(text[i] - '0')) % kByteModulus;
    }
    return static_cast<uint8_t>(value);
}
