#pragma once
#include <array>
#include <filesystem>
#include <string>

#include "app/ViewObserver.h"
#include "device/DeviceTables.h"
#include "harness/TestProcess.h"
#include "settings/QorFile.h"
#include "support/SessionState.h"

// A CQorFile over the device layer's tables, with the known values the fixture files hold:
// global row r = 7r mod 256 (row 5: 255), input row r of input k + 1 = 12r + k mod 256, name
// block byte i = 3i mod 256 (spare bytes too), converter row r = 5r + 1.
class SettingsFileTest : public QorTest {
  protected:
    static std::filesystem::path fixture(const std::string& name) {
        return std::filesystem::path(QOR_FIXTURE_DIR) / "settings" / name;
    }

    static DeviceTables knownProcessorSettings() {
        DeviceTables tables;
        for (size_t r = 0; r < tables.g_GlobalSettings.size(); ++r)
            tables.g_GlobalSettings[r].value = static_cast<uint8_t>(r * 7);
        tables.g_GlobalSettings[5].value = 255;
        for (size_t r = 0; r < tables.g_InputSettings.size(); ++r) {
            for (size_t k = 0; k < kInputCount; ++k)
                tables.g_InputSettings[r].values[k] = static_cast<uint8_t>(r * 12 + k);
        }
        for (size_t i = 0; i < tables.NameTables.bytes.size(); ++i)
            tables.NameTables.bytes[i] = static_cast<uint8_t>(i * 3);
        return tables;
    }

    static Xav9VariablesTable knownXav9Variables() {
        Xav9VariablesTable table = MakeXav9Variables();
        for (size_t r = 0; r < table.size(); ++r)
            table[r].value = static_cast<uint8_t>(r * 5 + 1);
        return table;
    }

    // The values of the tables, for comparing them as a whole.
    static std::array<uint8_t, kGlobalSettingCount> globalValues(const DeviceTables& tables) {
        std::array<uint8_t, kGlobalSettingCount> values{};
        for (size_t r = 0; r < values.size(); ++r)
            values[r] = tables.g_GlobalSettings[r].value;
        return values;
    }
    static std::array<std::array<uint8_t, kInputCount>, kInputSettingCount> inputValues(
        const DeviceTables& tables) {
        std::array<std::array<uint8_t, kInputCount>, kInputSettingCount> values{};
        for (size_t r = 0; r < values.size(); ++r)
            values[r] = tables.g_InputSettings[r].values;
        return values;
    }
    static std::array<uint8_t, kXav9VariableCount> xav9Values(const Xav9VariablesTable& table) {
        std::array<uint8_t, kXav9VariableCount> values{};
        for (size_t r = 0; r < values.size(); ++r)
            values[r] = table[r].value;
        return values;
    }
    static std::array<bool, kXav9VariableCount> xav9Present(const Xav9VariablesTable& table) {
        std::array<bool, kXav9VariableCount> present{};
        for (size_t r = 0; r < present.size(); ++r)
            present[r] = table[r].present;
        return present;
    }

    ViewObserver observer{view, clock};
    SessionState state{&observer};
    CQorFile file{state};
};
