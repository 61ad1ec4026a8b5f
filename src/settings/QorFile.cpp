#include "settings/QorFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include "support/DebugOutput.h"
#include "support/MessageTexts.h"
#include "support/ParseDecimal.h"
#include "support/SessionState.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr char kTab = '\t';
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kComment = '#';
constexpr const char* kWriteFailedText = "Write failed";
constexpr const char* kHexDigits = "0123456789abcdef";
constexpr uint8_t kHexBase = 16;

// "<header> CR LF CR LF", preceded by as many line ends as the header's place asks for.
std::string headerPiece(size_t lineEndsBefore, std::string_view header) {
    std::string piece;
    for (size_t i = 0; i < lineEndsBefore; ++i)
        piece += kLineEnd;
    piece += header;
    piece += kLineEnd;
    piece += kLineEnd;
    return piece;
}

// "<name> TAB <value> CR LF"
std::string valueLine(std::string_view name, uint8_t value) {
    std::string piece(name);
    piece += kTab;
    piece += std::to_string(value);
    piece += kLineEnd;
    return piece;
}

// The fields of a setting line: the runs of bytes between TABs and LFs; a CR stays with its
// field (the number parser passes over it). Separators next to each other count as one, so
// "NAME TAB TAB 5" still gives the value 5. A zero byte ends the line, as it ends the text
// of ParseDecimal.
class FieldReader {
  public:
    explicit FieldReader(std::string_view line) : rest_(line.substr(0, line.find('\0'))) {}

    std::optional<std::string_view> next() {
        const size_t begin = rest_.find_first_not_of("\t\n");
        if (begin == std::string_view::npos) {
            rest_ = {};
            return std::nullopt;
        }
        rest_.remove_prefix(begin);
        const size_t end = std::min(rest_.find_first_of("\t\n"), rest_.size());
        const std::string_view field = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return field;
    }

  private:
    std::string_view rest_;
};

uint8_t valueOf(const std::optional<std::string_view>& field) {
    return field ? ParseDecimal(*field) : ParseDecimal(nullptr);
}

// A names line ends at its line end (CR or LF), at a zero byte or after its last byte, so
// that entries the line does not reach keep what they held.
bool namesLineEnded(const std::string& line, size_t position) {
    return position >= line.size() || line[position] == kLineFeed ||
           line[position] == kCarriageReturn || line[position] == '\0';
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool hasDigit(std::string_view field) {
    return std::any_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What one names line gave: how many entries from the first on were complete (the name
// length in hex pairs, then TAB), and whether it reached an entry at all.
struct NamesLineSupply {
    int completeEntries = 0;
    bool empty = true;
};

// One names line: TAB-terminated entries of hex pairs into the array's entries in order. An
// on-screen entry gets a 0 after the last byte the line gave it; an entry longer than the
// array's names ends the line.
NamesLineSupply parseNamesLine(const std::string& line, NameArray array, NameTableBlock& names) {
    const NameArrayLayout& layout = kNameArrays[array];
    NamesLineSupply supply;
    size_t position = 0;
    int entry = 0;
    int byte = 0;
    bool entryHex = true;       // every pair of the entry so far was two hex digits
    bool completeSoFar = true;  // every entry before this one was complete
    while (byte < layout.nameBytes && !namesLineEnded(line, position)) {
        supply.empty = false;
        uint8_t* name = names.entry(array, entry);
        // line.data() keeps a NUL after its last byte, so a lone last digit reads safely.
        name[byte] = CQorFile::ParseHexByte(line.data() + position);
        entryHex = entryHex && isHexDigit(line[position]) && position + 1 < line.size() &&
                   isHexDigit(line[position + 1]);
        position += 2;
        ++byte;
        if (position < line.size() && line[position] == kTab) {
            if (layout.osd)
                name[byte] = 0;
            completeSoFar = completeSoFar && entryHex && byte == layout.nameBytes;
            if (completeSoFar)
                ++supply.completeEntries;
            ++entry;
            byte = 0;
            entryHex = true;
            ++position;
            if (entry == layout.entries)
                break;
        }
    }
    return supply;
}

enum class Section { None, Global, Input, Names };

// The line that opens each name array's section, in block order (the order of the file).
constexpr std::array<std::string_view, kNameArrayCount> kNameSectionHeaders{
    "INPUT NAMES LCD",      "INPUT NAMES OSD",      "AUDIO JACK NAMES LCD",
    "AUDIO JACK NAMES OSD", "VIDEO JACK NAMES LCD", "VIDEO JACK NAMES OSD"};

}  // namespace

void ProcessorFileSupply::namesLine(NameArray array, int completeEntries, bool empty) {
    if (empty)
        return;
    const auto index = static_cast<size_t>(array);
    if (completeEntries == kNameArrays[array].entries)
        namesComplete_[index] = true;
    else if (firstIncompleteEntry_[index] < 0)
        firstIncompleteEntry_[index] = completeEntries;
}

std::string ProcessorFileSupply::firstMissing() const {
    static const GlobalSettingsTable globals = MakeGlobalSettings();
    static const InputSettingsTable inputs = MakeInputSettings();
    if (!headers_[0])
        return std::string(CQorFile::kGlobalHeader) + " header";
    for (size_t row = 0; row < globalRows_.size(); ++row) {
        if (!globalRows_[row])
            return std::string(CQorFile::kGlobalHeader) + " row " + std::to_string(row) + " " +
                   globals[row].name;
    }
    if (!headers_[1])
        return std::string(CQorFile::kInputHeader) + " header";
    for (size_t row = 0; row < inputValues_.size(); ++row) {
        const auto& values = inputValues_[row];
        if (!std::all_of(values.begin(), values.end(), [](bool supplied) { return supplied; }))
            return std::string(CQorFile::kInputHeader) + " row " + std::to_string(row) + " " +
                   inputs[row].name;
    }
    for (size_t array = 0; array < namesComplete_.size(); ++array) {
        const std::string section(kNameSectionHeaders[array]);
        if (!headers_[2 + array])
            return section + " header";
        if (firstIncompleteEntry_[array] >= 0)
            return section + " entry " + std::to_string(firstIncompleteEntry_[array]);
        if (!namesComplete_[array])
            return section + " line";
    }
    return {};
}

CQorFile::CQorFile(SessionState& state) : state_(state) {}

SettingsReadFile CQorFile::OpenReadFile(const std::string& path) {
    int error = 0;
    std::string refusal;
    path_ = path;
    SettingsReadFile file = SettingsReadFile::open(path, error, kMaxFileBytes, &refusal);
    if (!file.valid()) {
        DebugOutput("OpenReadFile() LastError = %d fname=%s\n", error, path.c_str());
        state_.m_Command.g_ErrorId = txt::CantOpenFile;
        fileProblem_ = "cannot restore from \"" + path + "\": " + refusal;
    }
    return file;
}

SettingsWriteFile CQorFile::OpenWriteFile(const std::string& path, unsigned newFileMode) {
    int error = 0;
    path_ = path;
    SettingsWriteFile file = SettingsWriteFile::create(path, error, newFileMode);
    if (!file.valid()) {
        DebugOutput("OpenWriteFile() LastError = %d fname=%s\n", error, path.c_str());
        fileProblem_ = "cannot save to \"" + path + "\": " + file.refusal();
    }
    return file;
}

bool CQorFile::CloseFile(SettingsReadFile& file) {
    const int error = file.readError();
    file.close();
    if (error == 0)
        return true;
    // What was read is only the start of the file: none of it may be taken for the whole.
    DebugOutput("CloseFile() LastError = %d fname=%s\n", error, path_.c_str());
    state_.m_Command.g_ErrorId = txt::CantOpenFile;
    fileProblem_ =
        "cannot restore from \"" + path_ + "\": " +
        (error == EFBIG
             ? "it grew past " + std::to_string(kMaxFileBytes) + " bytes while it was read"
             : "reading it failed (" + std::generic_category().message(error) + ")");
    return false;
}

bool CQorFile::CloseFile(SettingsWriteFile& file) {
    if (!file.valid())
        return false;
    if (file.failed()) {
        // The failed write has been shown already; only the partial file has to go.
        file.discard();
        return false;
    }
    int error = 0;
    if (!file.commit(error)) {
        DebugOutput("CloseFile() LastError = %d\n", error);
        fileProblem_ = "cannot save to \"" + path_ + "\": " + file.refusal();
        state_.observer().messageBox(kWriteFailedText, PromptButtons::Ok, PromptIcon::Default);
        return false;
    }
    return true;
}

std::string CQorFile::TakeFileProblem() {
    return std::exchange(fileProblem_, {});
}

size_t CQorFile::WriteText(SettingsWriteFile& file, const char* text, size_t length) {
    if (!file.valid())
        return 0;
    int error = 0;
    const size_t written = file.write(text, length, error);
    if (error != 0)
        state_.observer().messageBox(kWriteFailedText, PromptButtons::Ok, PromptIcon::Default);
    return written;
}

bool CQorFile::writePiece(SettingsWriteFile& file, const std::string& piece) {
    return WriteText(file, piece.data(), piece.size()) == piece.size();
}

bool CQorFile::WriteGlobalSection(SettingsWriteFile& file, const GlobalSettingsTable& table) {
    if (!writePiece(file, headerPiece(0, kGlobalHeader)))
        return false;
    for (const GlobalSetting& row : table) {
        if (!writePiece(file, valueLine(row.name, row.value)))
            return false;
    }
    return true;
}

bool CQorFile::WriteInputSection(SettingsWriteFile& file, const InputSettingsTable& table) {
    if (!writePiece(file, headerPiece(1, kInputHeader)))
        return false;
    for (const InputSetting& row : table) {
        std::string piece(row.name);
        for (const uint8_t value : row.values) {
            piece += kTab;
            piece += std::to_string(value);
        }
        piece += kLineEnd;
        if (!writePiece(file, piece))
            return false;
    }
    return true;
}

bool CQorFile::WriteNameSections(SettingsWriteFile& file, const NameTableBlock& names) {
    for (int array = 0; array < kNameArrayCount; ++array) {
        const NameArrayLayout& layout = kNameArrays[array];
        // The first names header follows the last input row's line end; the others follow
        // the previous names line, which has none of its own.
        if (!writePiece(file, headerPiece(array == 0 ? 1 : 2, kNameSectionHeaders[array])))
            return false;
        for (int entry = 0; entry < layout.entries; ++entry) {
            const uint8_t* name = names.entry(static_cast<NameArray>(array), entry);
            std::string piece;
            for (int byte = 0; byte < layout.nameBytes; ++byte) {
                piece += kHexDigits[name[byte] / kHexBase];
                piece += kHexDigits[name[byte] % kHexBase];
            }
            piece += kTab;
            if (!writePiece(file, piece))
                return false;
        }
    }
    return true;
}

bool CQorFile::WriteXav9Section(uint16_t version, SettingsWriteFile& file,
                                const Xav9VariablesTable& table) {
    if (!writePiece(file, headerPiece(0, kXav9Header)))
        return false;
    for (const Xav9Variable& row : table) {
        if (row.minVersion > version)
            continue;
        if (!writePiece(file, valueLine(row.name, row.value)))
            return false;
    }
    return true;
}

bool CQorFile::ReadSettingsFile(const std::string& path, DeviceTables& tables, bool& headerFound) {
    ProcessorFileSupply supply;
    const bool read = ReadSettingsFile(path, tables, supply);
    headerFound = supply.headerFound();
    return read;
}

bool CQorFile::ReadSettingsFile(const std::string& path, DeviceTables& tables,
                                ProcessorFileSupply& supply) {
    supply = {};
    SettingsReadFile file = OpenReadFile(path);
    if (!file.valid())
        return false;
    Section section = Section::None;
    NameArray namesArray = kInputNamesLcd;
    int row = 0;
    std::string line;
    std::string skipped;
    while (ReadLine(file, line)) {
        const std::string_view text(line);
        // Headers first, in this order; the line after a header is the writer's empty line.
        if (text.starts_with(kGlobalHeader)) {
            section = Section::Global;
            row = 0;
            supply.header(0);
            ReadLine(file, skipped);
            continue;
        }
        if (text.starts_with(kInputHeader)) {
            section = Section::Input;
            row = 0;
            supply.header(1);
            ReadLine(file, skipped);
            continue;
        }
        bool isNamesHeader = false;
        for (int array = 0; array < kNameArrayCount; ++array) {
            if (text.starts_with(kNameSectionHeaders[array])) {
                section = Section::Names;
                namesArray = static_cast<NameArray>(array);
                isNamesHeader = true;
                supply.header(2 + array);
                break;
            }
        }
        if (isNamesHeader) {
            ReadLine(file, skipped);
            continue;
        }

        // Lines fill rows by position: a row takes a value only from a line of its own name.
        switch (section) {
            case Section::Global:
                if (row < kGlobalSettingCount) {
                    FieldReader fields(text);
                    const auto name = fields.next();
                    GlobalSetting& setting = tables.g_GlobalSettings[row];
                    if (name && *name == setting.name) {
                        const auto value = fields.next();
                        setting.value = valueOf(value);
                        supply.globalValue(row, value && hasDigit(*value));
                    }
                    ++row;
                }
                break;
            case Section::Input:
                if (row < kInputSettingCount) {
                    FieldReader fields(text);
                    fields.next();  // the name is not compared
                    for (int input = 0; input < kInputCount; ++input) {
                        const auto field = fields.next();
                        if (!field)
                            break;
                        tables.g_InputSettings[row].values[static_cast<size_t>(input)] =
                            ParseDecimal(*field);
                        supply.inputValue(row, input, hasDigit(*field));
                    }
                    ++row;
                }
                break;
            case Section::Names: {
                const NamesLineSupply names = parseNamesLine(line, namesArray, tables.NameTables);
                supply.namesLine(namesArray, names.completeEntries, names.empty);
                ReadLine(file, skipped);
                break;
            }
            case Section::None:
                break;
        }
    }
    return CloseFile(file);
}

bool CQorFile::ReadXav9File(const std::string& path, Xav9VariablesTable& table, bool& headerFound) {
    headerFound = false;
    SettingsReadFile file = OpenReadFile(path);
    if (!file.valid())
        return false;
    int row = 0;
    std::string line;
    std::string skipped;
    while (ReadLine(file, line)) {
        const std::string_view text(line);
        if (text.starts_with(kXav9Header)) {
            headerFound = true;
            row = 0;
            ReadLine(file, skipped);
            continue;
        }
        if (!headerFound || row >= kXav9VariableCount)
            continue;
        FieldReader fields(text);
        const auto name = fields.next();
        Xav9Variable& variable = table[row];
        if (name && *name == variable.name) {
            variable.value = valueOf(fields.next());
            variable.present = true;
        }
        ++row;
    }
    return CloseFile(file);
}

bool CQorFile::ReadLine(SettingsReadFile& file, std::string& line) {
    line.clear();
    bool anyByte = false;
    bool comment = false;
    for (;;) {
        const int byte = file.nextByte();
        if (byte < 0)
            return anyByte;  // a last line without LF still counts
        anyByte = true;
        const char c = static_cast<char>(byte);
        if (c == kComment)
            comment = true;
        if (comment && c != kLineFeed)
            continue;
        // Past the limit every further byte takes the last place, so a cut line still ends
        // with its LF.
        if (line.size() < kMaxLineBytes)
            line.push_back(c);
        else
            line.back() = c;
        if (c == kLineFeed)
            return true;
    }
}

uint8_t CQorFile::ParseHexByte(const char* text) {
    uint8_t value = 0;
    for (int i = 0; i < 2; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            value = static_cast<uint8_t>(value * kHexBase + (c - '0'));
        else if (c >= 'A' && c <= 'F')
            value = static_cast<uint8_t>(value * kHexBase + (c - 'A' + 10));
        else if (c >= 'a' && c <= 'f')
            value = static_cast<uint8_t>(value * kHexBase + (c - 'a' + 10));
        else
            value = 0;
    }
    return value;
}

void CQorFile::ClearSettings(DeviceTables& tables) {
    for (GlobalSetting& row : tables.g_GlobalSettings)
        row.value = 0;
    for (InputSetting& row : tables.g_InputSettings)
        row.values.fill(0);
    tables.NameTables.bytes.fill(0);
}

void CQorFile::ClearXav9Variables(Xav9VariablesTable& table) {
    for (Xav9Variable& row : table) {
        row.value = 0;
        row.present = false;
    }
}
