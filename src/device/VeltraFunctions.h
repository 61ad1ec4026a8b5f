#pragma once
#include <cstdint>
#include <string>

#include "device/DeviceTables.h"
#include "support/SessionState.h"

class CDebugLog;
class CDLprotocol;
class Clock;
class Cprotocol;

// The device function layer: each operation is one exchange with the unit, over the command
// protocol while an application runs and over the bootloader protocol while a bootloader
// runs. What the operations find is kept in the session's values (m_HWtype is set by the
// callers from IdentifyHW; HW_info, g_Xav9Version, g_VersionText, g_BoardTable here).
// Operations report success as a flag and leave the reason of a failure in g_ErrorId.
// The settings and name tables that the settings commands move are held here (tables()).
class CVeltraFunctions {
  public:
    // Holds references only: the protocols may be constructed after this object.
    // state: the session of the unit; its waits serve the events of the session's observer.
    CVeltraFunctions(SessionState& state, CDebugLog& log, Clock& clock, Cprotocol& protocol,
                     CDLprotocol& dlProtocol);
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

    // --- Names (Names.cpp) ------------------------------------------------------------------
    // An entry without an answer keeps its content, one with a wrong sum keeps the bytes that
    // came. Each is false when no entry of one of its arrays was answered, or when an entry's
    // last answer failed its sum (the entry then holds bytes the unit did not vouch for).
    bool ReadNames();
    bool ReadInputNames();
    bool ReadAudioJackNames();
    bool ReadVideoJackNames();
    // Input, audio jack and video jack names in this order, up to the first group that fails.
    bool WriteNames();
    // A group succeeds once one of its LCD names and one of its OSD names were accepted; when
    // no LCD name was, its OSD names are not sent. A failed group leaves g_ErrorId naming it
    // (txt::RestoreInputNamesFailed, txt::RestoreJackNamesFailed, txt::RestoreVideoNamesFailed).
    bool WriteInputNames();
    bool WriteAudioJackNames();
    bool WriteVideoJackNames();
    // Which display character set the OSD names are padded in: 1, 2, or 0 for neither.
    uint8_t DetectNameCharset();
    // Turns the OSD names of character set 1 or 2 into text; any other value changes nothing.
    void ConvertNames(uint8_t charset);

    // --- Settings transfer (SettingsTransfer.cpp) -------------------------------------------
    bool SelectInput(uint8_t input);
    bool GetVariable(uint8_t number, uint8_t& value);
    // True when the unit echoed (number + value + 1) modulo 256.
    bool SetVariableBank3(uint8_t number, uint8_t value);
    bool GetVariableBank3(uint8_t number, uint8_t& value);
    // Writes the row's current value twice; true when either write went out.
    bool SetXav9Variable(uint8_t row);
    // Value blocks of the processor: the 61 globals, and the 161 values of each input.
    bool GetGlobalValues();
    bool GetInputValues();
    // The global rows flagged for restore, one variable at a time (txt::RestoreGlobalsFailed when
    // any fails).
    bool SetGlobalValues();
    // The per-input blocks; stops at the first input that fails (txt::RestoreInputsFailed). Leaves
    // input 1 selected.
    bool SetInputValues();
    // The converter's 56 variables one by one, up to the first that gets no answer. rowsRead,
    // when given, receives how many rows from row 0 on were answered.
    bool XAV9GetSettings(int* rowsRead = nullptr);
    // The converter rows present and known to the unit, then the read-back check: false only
    // when a full read-back differed; a missing one leaves g_ErrorId txt::ResponseTimeout.
    bool XAV9LoadSettings();

    DeviceTables& tables() { return tables_; }
    const DeviceTables& tables() const { return tables_; }

    // --- Waits and files (VeltraFunctions.cpp) ---------------------------------------------
    // Sleeps in 10 ms slices, dispatching at most one pending event before each.
    void PumpMessages(uint32_t milliseconds);
    // Length of the file in bytes (low 32 bits); 0 when it cannot be opened.
    static uint32_t GetFileLength(const std::string& path);

  private:
    // Between the exchanges of a settings transfer: serves one pending event, so an Exit given
    // during the last exchange counts, and says whether Exit was confirmed. The transfers end
    // there (false) and leave putting the unit back to their command.
    bool stopRequested();
    // One variable of a bank read with the usual two tries.
    bool getBankVariable(uint8_t bank, uint8_t number, uint8_t& value);
    bool identifyProcessor(uint8_t& type);
    bool identifyConverter();
    bool identifyBootloader(uint8_t& type);
    void logFunction(const char* name);
    // False when no entry of the array was answered, or an entry's last answer failed its sum.
    bool readNameArray(NameArray array);
    // True when the unit accepted at least one entry of the array.
    bool writeNameArray(NameArray array);
    bool writeNameGroup(NameArray lcd, NameArray osd, uint32_t errorId);
    bool readInputBlock(uint8_t input);
    bool writeInputBlock(uint8_t input);
    void sendXav9Variables();

    SessionState& state_;
    CDebugLog& log_;
    Clock& clock_;
    Cprotocol& protocol_;
    CDLprotocol& dlProtocol_;
    DeviceTables tables_;
};
