#pragma once
#include <cstdint>
#include <string_view>

// Turns a text into a byte: characters up to the first digit are skipped (so a minus sign is
// ignored), then digits are gathered as value * 10 + digit, modulo 256, up to the first
// character that is not a digit. A text without a digit, or no text at all (nullptr), gives 0.
// A zero byte ends the text, as it ends the C strings the unit's replies and the settings
// files were read into, so both forms below agree.
uint8_t ParseDecimal(const char* text);
uint8_t ParseDecimal(std::string_view text);
