#pragma once
#include <array>
#include <cstdint>

// What a user may choose for the line: the COM ports of the port list and the rates of the
// baud list, in list order. The dialog, the window and qor-cli all offer these.
inline constexpr int kComPortCount = 12;  // COM 1 to COM 12
inline constexpr std::array<uint32_t, 6> kBaudRates{4800, 9600, 19200, 38400, 57600, 115200};
