#pragma once
#include <cstddef>
#include <cstdint>

// The hexadecimal rules shared by both image readers.

// Value of one hexadecimal digit, or -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

constexpr bool IsHexDigit(char c) {
    return HexDigitValue(c) >= 0;
}

// Two characters to one byte, leniently: each character shifts the value left by four bits
// and adds its digit, and a character that is not a digit clears the value built so far.
// So "Z5" gives 0x05 and "5Z" gives 0x00. The senders rely on this exact outcome for lines
// the image check lets through (that check refuses non-digits inside a record first).
constexpr uint8_t HexByte(const char* text) {
    uint8_t value = 0;
    for (int i = 0; i < 2; ++i) {
        const int digit = HexDigitValue(text[i]);
        value = digit < 0 ? 0 : static_cast<uint8_t>((value << 4) + digit);
    }
    return value;
}

// count character pairs of text into count bytes at destination; returns count.
inline size_t HexBytes(uint8_t* destination, const char* text, size_t count) {
    for (size_t i = 0; i < count; ++i)
        destination[i] = HexByte(text + 2 * i);
    return count;
}

constexpr bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}
