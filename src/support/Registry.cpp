/*
 * Keeps the line settings, the last dialog folders and the backup choice in one section of the
 * preferences file. CRegistry works on members: LoadPreferences fills them, GetPreferences and
 * SetPreferences pass them out and in, and only SavePreferences writes them, so new values must be
 * set before saving. The free functions hold no state and load the file again at each call. Both
 * writers load the whole file, change their own keys and replace it, which keeps the other
 * entries.
 */
#include "support/Registry.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>

#include "support/DebugLog.h"
#include "support/IniFile.h"
#include "support/UserPrompts.h"

namespace {

constexpr uint32_t kDefaultParity = 0;
constexpr uint32_t kDefaultStopBits = 0;
constexpr uint32_t kDefaultByteSize = 8;
constexpr uint32_t kDefaultComPort = 1;
constexpr uint32_t kDefaultBaudRate = 19200;

constexpr const char* kComPort = "ComPort";
constexpr const char* kBaudRate = "BaudRate";
constexpr const char* kByteSize = "ByteSize";
constexpr const char* kStopBits = "StopBits";
constexpr const char* kParity = "Parity";
constexpr const char* kPath = "Path";
constexpr const char* kBundleFolder = "BundleFolder";
constexpr const char* kSettingsFolder = "SettingsFolder";
constexpr const char* kBackupBeforeUpgrade = "BackupBeforeUpgrade";

// Gives nullptr for a kind that has no key. Both callers test for it before they use the key.
const char* folderKey(FileDialogRequest::Folder kind) {
    switch (kind) {
        case FileDialogRequest::Folder::Bundles:
            return kBundleFolder;
        case FileDialogRequest::Folder::Settings:
            return kSettingsFolder;
        case FileDialogRequest::Folder::None:
            break;
    }
    return nullptr;
}

// A stored number that does not fit 32 bits (or is no number) leaves the member as it was.
void readNumber(const IniFile& ini, const char* name, uint32_t& member) {
    const auto text = ini.get(CRegistry::kSection, name);
    if (!text || text->empty())
        return;
    uint32_t value = 0;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, value);
    // The number must fill the whole text. 19200x stops at the x, so ptr is not end; -1 fails
    // because from_chars takes no minus sign for an unsigned type; 4294967296 is out of range. In
    // each case the member keeps its default.
    if (ec == std::errc() && ptr == end)
        member = value;
}

}  // namespace

CRegistry::CRegistry(UserPrompts& prompts) : prompts_(prompts) {}

bool CRegistry::LoadPreferences() {
    // The defaults go in before the file is tried, so a failed load or a missing key leaves a
    // complete set of values and nothing from an earlier load.
    m_Parity = kDefaultParity;
    m_StopBits = kDefaultStopBits;
    m_ByteSize = kDefaultByteSize;
    m_ComPort = kDefaultComPort;
    m_BaudRate = kDefaultBaudRate;
    m_Path.clear();

    std::string reason;
    const PreferencesLocation where = LocatePreferences(false);
    std::optional<IniFile> ini;
    if (where.problem.empty())
        ini = IniFile::load(where.path, &reason);
    else
        reason = where.problem;
    if (!ini) {
        if (log_)
            log_->WriteLine("LoadPreferences: " + reason + "; the defaults are used");
        return false;
    }
    readNumber(*ini, kComPort, m_ComPort);
    readNumber(*ini, kBaudRate, m_BaudRate);
    readNumber(*ini, kByteSize, m_ByteSize);
    readNumber(*ini, kStopBits, m_StopBits);
    readNumber(*ini, kParity, m_Parity);
    const auto path = ini->get(kSection, kPath);
    // A longer path is not cut but dropped, and m_Path stays empty.
    if (path && path->size() <= kMaxPathLength)
        m_Path = *path;
    return true;
}

void CRegistry::GetPreferences(uint32_t& baud, uint8_t& port, uint8_t& byteSize, uint8_t& parity,
                               uint8_t& stopBits) const {
    baud = m_BaudRate;
    // Only the low byte survives: a stored 257 comes out as port 1. The baud rate alone is passed
    // at full width.
    port = static_cast<uint8_t>(m_ComPort & 0xFF);
    byteSize = static_cast<uint8_t>(m_ByteSize & 0xFF);
    parity = static_cast<uint8_t>(m_Parity & 0xFF);
    stopBits = static_cast<uint8_t>(m_StopBits & 0xFF);
}

void CRegistry::SetPreferences(uint32_t baud, uint8_t port, uint8_t byteSize, uint8_t parity,
                               uint8_t stopBits) {
    m_BaudRate = baud;
    m_ComPort = port;
    m_ByteSize = byteSize;
    m_Parity = parity;
    m_StopBits = stopBits;
}

bool CRegistry::SavePreferences() {
    const PreferencesLocation where = LocatePreferences(true);
    std::string reason = where.problem;
    // The file is read first so that the port map and every key we do not own survive; a
    // file we cannot read is not overwritten.
    std::optional<IniFile> ini;
    // When the location has a problem, ini stays empty and reason already holds the cause;
    // otherwise load fills in reason if it fails. Either way the writing below is skipped and the
    // message has a text to show.
    if (where.problem.empty())
        ini = IniFile::load(where.path, &reason);
    bool saved = false;
    if (ini) {
        ini->set(kSection, kComPort, std::to_string(m_ComPort));
        ini->set(kSection, kBaudRate, std::to_string(m_BaudRate));
        ini->set(kSection, kByteSize, std::to_string(m_ByteSize));
        ini->set(kSection, kStopBits, std::to_string(m_StopBits));
        ini->set(kSection, kParity, std::to_string(m_Parity));
        ini->set(kSection, kPath, m_Path);
        // The new text is built in memory, so the file on disk is replaced in one step or not at
        // all.
        saved = ReplaceOwnFileAtomically(where.path, ini->text(), &reason);
    }
    if (saved)
        return true;
    // Read before the log is written, since the calls made there may change errno.
    const int code = errno;
    if (log_)
        log_->WriteLine("SavePreferences: " + reason + "; the file is left as it was");
    char head[96];
    std::snprintf(head, sizeof head, "SavePreferences: RegCreateKeyEx failed ret=%d", code);
    prompts_.messageBox(std::string(head) + "\n\n" + reason, PromptButtons::Ok,
                        PromptIcon::Default);
    return false;
}

std::string RememberedFolder(FileDialogRequest::Folder kind) {
    const char* key = folderKey(kind);
    const PreferencesLocation where = LocatePreferences(false);
    // The key is tested here because a null one must not reach get().
    if (key == nullptr || !where.problem.empty())
        return {};
    const std::optional<IniFile> ini = IniFile::load(where.path);
    if (!ini)
        return {};
    // A missing key and an empty value look the same to the caller.
    return ini->get(CRegistry::kSection, key).value_or(std::string());
}

bool RememberFolder(FileDialogRequest::Folder kind, const std::string& folder, std::string* error) {
    std::string reason;
    const char* key = folderKey(kind);
    if (key == nullptr) {
        reason = "no folder is kept for this dialog";
    } else if (!IniFile::holdsValue(folder)) {
        // The name is refused before the file is located or loaded, so nothing on disk is touched.
        reason = "the preferences file cannot hold the folder name \"" + folder + "\"";
    } else {
        const PreferencesLocation where = LocatePreferences(true);
        reason = where.problem;
        std::optional<IniFile> ini;
        // A location problem leaves ini empty, which skips the write and falls through to the
        // report below.
        if (reason.empty())
            ini = IniFile::load(where.path, &reason);
        if (ini) {
            ini->set(CRegistry::kSection, key, folder);
            // Success returns from here. Every other path runs on to the end, where reason says
            // which step failed, and the caller may pass a null error if it does not want to know.
            if (ReplaceOwnFileAtomically(where.path, ini->text(), &reason))
                return true;
        }
    }
    if (error)
        *error = reason;
    return false;
}

bool BackupBeforeUpgrade() {
    const PreferencesLocation where = LocatePreferences(false);
    // A file that cannot be used counts as no choice made, so the backup stays on.
    if (!where.problem.empty())
        return true;
    const std::optional<IniFile> ini = IniFile::load(where.path);
    if (!ini)
        return true;
    // Only a deliberate 0 turns the backup off; anything else keeps the safe default.
    return ini->get(CRegistry::kSection, kBackupBeforeUpgrade).value_or("1") != "0";
}
