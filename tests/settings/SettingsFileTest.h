#pragma once
#include <array>
#include <filesystem>
#include <string>

#include "harness/TestProcess.h"
#include "settings/QorFile.h"
#include "settings/SettingNames.h"
#include "support/ProcessState.h"

// A CQorFile with the row names of the units' tables and the known values the fixture files
// hold: global row r = 7r mod 256 (row 5: 255), input row r of input k + 1 = 12r + k mod
// 256, name block byte i = 3i mod 256 (spare bytes too), converter row r = 5r + 1.
class SettingsFileTest : public QorTest {
  protected:
    static std::filesystem::path fixture(const std::string& name) {
        return std::filesystem::path(QOR_FIXTURE_DIR) / "settings" / name;
    }

    static ProcessorSettings knownProcessorSettings() {
        ProcessorSettings settings;
        for (size_t r = 0; r < kGlobalSettingCount; ++r)
            settings.globalValues[r] = static_cast<uint8_t>(r * 7);
        settings.globalValues[5] = 255;
        for (size_t r = 0; r < kInputSettingCount; ++r) {
            for (size_t k = 0; k < kInputCount; ++k)
                settings.inputValues[r][k] = static_cast<uint8_t>(r * 12 + k);
        }
        for (size_t i = 0; i < kNameBlockSize; ++i)
            settings.names[i] = static_cast<uint8_t>(i * 3);
        return settings;
    }

    static Xav9Variables knownXav9Variables() {
        Xav9Variables variables;
        for (size_t r = 0; r < kXav9VariableCount; ++r)
            variables.values[r] = static_cast<uint8_t>(r * 5 + 1);
        return variables;
    }

    // The converter table: rows 34 and on came with version 0.26.
    static std::array<Xav9VariableInfo, kXav9VariableCount> xav9Table() {
        std::array<Xav9VariableInfo, kXav9VariableCount> table{};
        for (size_t r = 0; r < kXav9VariableCount; ++r)
            table[r] = {kXav9Names[r], static_cast<uint16_t>(r < 34 ? 0 : 26)};
        return table;
    }

    ProcessorSettingNames names{kGlobalNames, kInputNames};
    std::array<Xav9VariableInfo, kXav9VariableCount> table = xav9Table();
    ProcessState state;
    CQorFile file{state, view};
};
