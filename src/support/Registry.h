#pragma once
#include <cstdint>
#include <string>

#include "support/View.h"

class CDebugLog;
class UserPrompts;

// The serial-line settings of the last successful connection, kept between runs in the
// program's section of the preferences file (IniFile.h). Values are stored raw; the main
// window checks their ranges when it uses them.
class CRegistry {
  public:
    // The program's own section; the rest of the file (the port map, foreign keys) is kept.
    static constexpr const char* kSection = "Software\\Veltra\\qor";
    // Longest Path that is read back (the stored text plus its terminator fit 120 bytes).
    static constexpr size_t kMaxPathLength = 119;

    explicit CRegistry(UserPrompts& prompts);
    virtual ~CRegistry() = default;

    // Where a preferences file that could not be used is noted. Null (the default) keeps
    // it quiet.
    void setLog(CDebugLog* log) { log_ = log; }

    // Puts in the defaults, then reads what is stored. False when the preferences file
    // exists but cannot be read, or is too large to be ours (the defaults stay, and the log
    // says why).
    bool LoadPreferences();
    // The low byte of each member for port, data bits, parity and stop bits.
    void GetPreferences(uint32_t& baud, uint8_t& port, uint8_t& byteSize, uint8_t& parity,
                        uint8_t& stopBits) const;
    // Stores the values in the members only.
    void SetPreferences(uint32_t baud, uint8_t port, uint8_t byteSize, uint8_t parity,
                        uint8_t stopBits);
    // Writes the members atomically; on failure shows why and returns false. A file that
    // cannot be read is never overwritten.
    bool SavePreferences();

    const std::string& path() const { return m_Path; }

  private:
    UserPrompts& prompts_;
    CDebugLog* log_ = nullptr;
    uint32_t m_Parity = 0;
    uint32_t m_StopBits = 0;
    uint32_t m_ByteSize = 8;
    uint32_t m_ComPort = 1;
    uint32_t m_BaudRate = 19200;
    std::string m_Path;  // carried from load to save, never used
};

// The folder the file dialogs of a kind of file last chose a file in, kept in the program's
// section of the preferences file beside the line settings ("BundleFolder",
// "SettingsFolder"); empty when none is kept or the file cannot be used.
std::string RememberedFolder(FileDialogRequest::Folder kind);
// Keeps folder for the kind; the rest of the file stays as it was. False with the reason in
// *error when the file may not be written or cannot hold the folder's name as it stands.
bool RememberFolder(FileDialogRequest::Folder kind, const std::string& folder,
                    std::string* error = nullptr);

// Whether an upgrade saves the unit's settings first: key "BackupBeforeUpgrade" of the
// program's section, 1 (the default, also for a file that cannot be read) or 0.
bool BackupBeforeUpgrade();
