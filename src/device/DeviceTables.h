#pragma once
#include "device/NameTables.h"
#include "device/SettingsTables.h"

// The tables the settings commands fill from the unit or from a settings file and write back:
// one instance for the whole run, owned by CVeltraFunctions (tables()).
struct DeviceTables {
    GlobalSettingsTable g_GlobalSettings = MakeGlobalSettings();
    InputSettingsTable g_InputSettings = MakeInputSettings();
    Xav9VariablesTable g_Xav9Variables = MakeXav9Variables();
    NameTableBlock NameTables;
};
