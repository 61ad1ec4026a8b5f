#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// The three settings tables: the processor's global settings (bank 1), its per-input settings
// (the value blocks, one value per input) and the converter's variables (bank 0). The row
// number is the variable number, or the position in the value block, on the wire. Names,
// restore flags and minimum versions are constant; only the values and the converter's
// present flags change. The settings file uses the names as its keys.

constexpr int kGlobalSettingCount = 61;
constexpr int kInputSettingCount = 161;
constexpr int kInputCount = 12;
constexpr int kXav9VariableCount = 56;

// Longest row names (the settings file's fields hold 50 and 30 bytes with a terminator).
constexpr size_t kGlobalSettingNameMax = 49;
constexpr size_t kInputSettingNameMax = 29;
constexpr size_t kXav9VariableNameMax = 49;

// Rows the settings commands name on their own.
constexpr int kGlobalEchoRow = 24;  // RS232_ECHO_STATUS, the processor's serial echo
constexpr int kXav9EchoRow = 29;    // VAR_SYSTEM_SERIAL_ECHO_STATUS, the converter's

// Converter rows from this one on exist from software 0.26 (g_Xav9Version 26) on.
constexpr int kXav9FirstNewRow = 34;
constexpr uint16_t kXav9NewRowsVersion = 26;

struct GlobalSetting {
    const char* name;
    uint8_t value;
    uint8_t restore;  // 1: written back by SetGlobalValues; 0: never written back
};

struct InputSetting {
    const char* name;
    std::array<uint8_t, kInputCount> values;  // value k belongs to input k + 1
};

struct Xav9Variable {
    const char* name;
    uint8_t value;
    uint16_t minVersion;  // written to the unit and the file only from this g_Xav9Version on
    bool present;         // the row was found in the file read last
};

using GlobalSettingsTable = std::array<GlobalSetting, kGlobalSettingCount>;
using InputSettingsTable = std::array<InputSetting, kInputSettingCount>;
using Xav9VariablesTable = std::array<Xav9Variable, kXav9VariableCount>;

// The tables as the program starts: every value 0, nothing present.
GlobalSettingsTable MakeGlobalSettings();
InputSettingsTable MakeInputSettings();
Xav9VariablesTable MakeXav9Variables();

// Converter rows that are read and saved but never written back: volume, mute, balance, the
// selected input, burn-in and the baud rate (VAR_SYSTEM_SERIAL_BAUD would cut the line).
bool IsXav9SkipRow(int row);
