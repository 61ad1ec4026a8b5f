#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/DeviceTables.h"
#include "settings/SettingsFileHandles.h"

struct SessionState;

// What a processor settings file supplied, as ReadSettingsFile found it. A restore sends whole
// tables, so a value the file does not give would go out as whatever the table held (the
// cleared 0): such a file is judged before anything is sent and refused. A file supplies
// everything when it holds all eight headers; the 61 global rows, each on its own line with its
// own name and a value with a digit; the 161 input rows, each with 12 values with a digit; and
// for each name array a names line whose entries are all complete (each exactly the array's
// name length in pairs of hexadecimal digits, then TAB), and no names line with an incomplete
// entry. Empty lines in a names section give nothing and take nothing.
class ProcessorFileSupply {
  public:
    // The section headers in the order of the file: global, input, then the six name arrays.
    static constexpr int kHeaderCount = 2 + kNameArrayCount;

    void header(int index) { headers_[static_cast<size_t>(index)] = true; }
    // A value was set from a field; supplied: the field held a digit. The last setting counts.
    void globalValue(int row, bool supplied) { globalRows_[static_cast<size_t>(row)] = supplied; }
    void inputValue(int row, int input, bool supplied) {
        inputValues_[static_cast<size_t>(row)][static_cast<size_t>(input)] = supplied;
    }
    // A names line of array with completeEntries leading complete entries; empty: it reached
    // no entry at all.
    void namesLine(NameArray array, int completeEntries, bool empty);

    bool headerFound() const { return headers_[0]; }
    // The first thing, in the order of the file, the file did not supply (section, row or
    // entry), e.g. "GLOBAL_SETTINGS row 4 LEVEL_UNUSED_24"; empty when it supplied everything.
    std::string firstMissing() const;

  private:
    std::array<bool, kHeaderCount> headers_{};
    std::array<bool, kGlobalSettingCount> globalRows_{};
    std::array<std::array<bool, kInputCount>, kInputSettingCount> inputValues_{};
    std::array<bool, kNameArrayCount> namesComplete_{};
    // The first entry found incomplete in a names line of each array; -1: none.
    std::array<int, kNameArrayCount> firstIncompleteEntry_{-1, -1, -1, -1, -1, -1};
};

// The settings file: a processor's global and per-input settings and its name tables, or a
// converter's variables, as tab-separated text with CR LF line ends. Writes the files from the
// device layer's tables and reads them back into them (device/DeviceTables.h): the row names
// are the keys of the file, the name arrays' layout that of its name sections.
//
// Texts are bytes as the unit keeps them (8-bit, no conversion). No file stays open between
// commands: each command opens, writes or reads, and closes.
class CQorFile {
  public:
    static constexpr std::string_view kGlobalHeader = "GLOBAL_SETTINGS";
    static constexpr std::string_view kInputHeader = "INPUT_SETTINGS";
    static constexpr std::string_view kXav9Header = "XAV9_VARIABLES";
    // Bytes of a line the reader keeps; the rest of a longer line is dropped.
    static constexpr size_t kMaxLineBytes = 599;
    // The largest file to be read as a settings file. The largest this program writes is a
    // processor file with every value at 255, 13,162 bytes; hand-edited files may add
    // comments and other line ends, so the bound leaves room far beyond that. A larger file
    // is no settings file.
    static constexpr uint64_t kMaxFileBytes = 1024 * 1024;

    // state: the session whose command hears of a failure (g_ErrorId, message boxes).
    explicit CQorFile(SessionState& state);
    virtual ~CQorFile() = default;
    CQorFile(const CQorFile&) = delete;
    CQorFile& operator=(const CQorFile&) = delete;

    // Opens an existing regular file of at most kMaxFileBytes, without waiting on it. On
    // failure (a pipe, a device and a folder fail at once) writes "OpenReadFile() LastError =
    // <errno> fname=<path>" to stderr, sets g_ErrorId to txt::CantOpenFile, keeps why for
    // TakeFileProblem and returns the invalid handle.
    SettingsReadFile OpenReadFile(const std::string& path);
    // Starts a new file at path (exactly as named; it replaces the file there once closed),
    // where the user could write it in place (see SafeReplaceFile). On failure writes
    // "OpenWriteFile() LastError = <errno> fname=<path>" to stderr, keeps why for
    // TakeFileProblem and returns the invalid handle; g_ErrorId is left to the caller.
    // A new file gets newFileMode less the umask (a backup the program names itself: 0600).
    SettingsWriteFile OpenWriteFile(const std::string& path,
                                    unsigned newFileMode = SafeReplaceFile::kDefaultNewFileMode);

    // True when the file was read to its end; false, with g_ErrorId txt::CantOpenFile and
    // why kept for TakeFileProblem, when a read failed or the file grew past kMaxFileBytes.
    bool CloseFile(SettingsReadFile& file);
    // Puts the written file in place. False, leaving any earlier file at the path untouched
    // and nothing else behind, when the handle is invalid, a write had failed, or the file
    // could not be flushed or put in place (that last shows "Write failed" and keeps why for
    // TakeFileProblem). The caller must treat false as a failed save.
    bool CloseFile(SettingsWriteFile& file);

    // Why the last file that could not be opened, read or put in place failed, naming it,
    // in words for the user ("cannot save to "/dev/null": it is a character device, not a
    // regular file"); empty when none did. Taking it clears it.
    std::string TakeFileProblem();

    // The count of bytes written; 0 for the invalid handle. When the system refuses a write
    // shows "Write failed" (OK button) and returns what got written before.
    size_t WriteText(SettingsWriteFile& file, const char* text, size_t length);

    // Section writers: true when every piece was written in full; they stop at the first
    // short write. A processor file is the three first on one handle, in this order.
    bool WriteGlobalSection(SettingsWriteFile& file, const GlobalSettingsTable& table);
    bool WriteInputSection(SettingsWriteFile& file, const InputSettingsTable& table);
    bool WriteNameSections(SettingsWriteFile& file, const NameTableBlock& names);
    // Writes the rows whose minimum version is at most version.
    bool WriteXav9Section(uint16_t version, SettingsWriteFile& file,
                          const Xav9VariablesTable& table);

    // Read a file into the tables (not cleared first: see ClearSettings). True when the file
    // was read to its end, whatever it held; false when it could not be opened (g_ErrorId
    // txt::CantOpenFile). headerFound tells whether the family's header (kGlobalHeader,
    // kXav9Header) was there: a file without it is no settings file of that family and must not be
    // restored. supply tells what a processor file gave; a restore needs all of it.
    bool ReadSettingsFile(const std::string& path, DeviceTables& tables,
                          ProcessorFileSupply& supply);
    bool ReadSettingsFile(const std::string& path, DeviceTables& tables, bool& headerFound);
    bool ReadXav9File(const std::string& path, Xav9VariablesTable& table, bool& headerFound);

    // The next line into line, its LF included: a '#' and what follows it are dropped; at
    // most kMaxLineBytes bytes are kept, later bytes (the LF last) taking the last place; a
    // last line without LF counts. False at the end of the file.
    static bool ReadLine(SettingsReadFile& file, std::string& line);
    // Two hexadecimal digits (either case) as a byte; a character that is no digit resets
    // the value to 0 and the next one goes on from there. Reads text[0] and text[1].
    static uint8_t ParseHexByte(const char* text);

    // Every global and per-input value and every name byte to 0; names and flags stay.
    static void ClearSettings(DeviceTables& tables);
    // Every converter value to 0, every row not present.
    static void ClearXav9Variables(Xav9VariablesTable& table);

  private:
    bool writePiece(SettingsWriteFile& file, const std::string& piece);

    SessionState& state_;
    // The file being read or written, and why the last one failed.
    std::string path_;
    std::string fileProblem_;
};
