#pragma once
#include <cstdint>
#include <string>

#include "support/ProcessState.h"

class CDebugLog;
class CDLprotocol;
class Clock;
class Cprotocol;
class View;

// The device function layer: each operation is one exchange with the unit, over the command
// protocol while an application runs and over the bootloader protocol while a bootloader
// runs. What the operations find is kept in the process-wide values (m_HWtype is set by the
// callers from IdentifyHW; HW_info, g_Xav9Version, g_VersionText, g_BoardTable here).
// Operations report success as a flag and leave the reason of a failure in g_ErrorId.
//
// Identification, modes and the board roll call live in this class now; the name tables and
// the settings transfer commands join it later.
class CVeltraFunctions {
  public:
    // Holds references only: the protocols may be constructed after this object.
    CVeltraFunctions(ProcessState& state, CDebugLog& log, View& view, Clock& clock,
                     Cprotocol& protocol, CDLprotocol& dlProtocol);
    virtual ~CVeltraFunctions() = default;
    CVeltraFunctions(const CVeltraFunctions&) = delete;
    CVeltraFunctions& operator=(const CVeltraFunctions&) = delete;

    // --- Identity (Identify.cpp) -----------------------------------------------------------
    // Asks the application as a processor, then as a converter, then a bootloader; the first
    // answer decides. The hardware type code (HW_HV ... HW_NONE).
    uint8_t IdentifyHW();
    // The bootloader's identity record into info (unchanged on failure).
    bool QueryIDENTity(HWInfo& info);

    // --- Modes and boards (BoardMode.cpp) --------------------------------------------------
    // The mode frames are written once; nothing is read or waited for.
    bool GotoBOOTMode(uint8_t target);
    bool GotoBOARDMode(uint8_t target);
    bool ExitBOOTMode();
    bool ExitBOARDMode();
    bool EndBOARDBoot();
    bool SelectBOARD(uint8_t slot);
    // which: 1 = one slot (all eleven on a Halvora III HDMI), anything else = all slots.
    bool ReadBoardConfiguration(uint8_t which);

    // --- Unit commands (UnitCommands.cpp) --------------------------------------------------
    static constexpr int kSerialNumberSize = 6;
    // Copies a six-byte reply into buffer even when the read as a whole fails.
    bool ReadSerialNumber(uint8_t* buffer);
    bool SendControl14();
    bool SetVariable(uint8_t number, uint8_t value);
    bool ReopenPort(int port, uint32_t baud, uint8_t byteSize, uint8_t parity, uint8_t stopBits);

    // --- Waits and files (VeltraFunctions.cpp) ---------------------------------------------
    // Sleeps in 10 ms slices, dispatching at most one pending event before each.
    void PumpMessages(uint32_t milliseconds);
    // Length of the file in bytes (low 32 bits); 0 when it cannot be opened.
    static uint32_t GetFileLength(const std::string& path);

  private:
    bool identifyProcessor(uint8_t& type);
    bool identifyConverter();
    bool identifyBootloader(uint8_t& type);
    void logFunction(const char* name);

    ProcessState& state_;
    CDebugLog& log_;
    View& view_;
    Clock& clock_;
    Cprotocol& protocol_;
    CDLprotocol& dlProtocol_;
};
