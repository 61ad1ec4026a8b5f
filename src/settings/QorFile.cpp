#include "settings/QorFile.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "support/MessageTexts.h"
#include "support/ParseDecimal.h"
#include "support/ProcessState.h"
#include "support/View.h"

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

// One names line: TAB-terminated entries of hex pairs into the array's entries in order. An
// on-screen entry gets a 0 after the last byte the line gave it; an entry longer than the
// array's names ends the line.
void parseNamesLine(const std::string& line, const NameArrayLayout& array, uint8_t* block) {
    size_t position = 0;
    size_t entry = 0;
    size_t byte = 0;
    while (byte < array.nameBytes && !namesLineEnded(line, position)) {
        uint8_t* name = block + array.offset + entry * array.entrySize();
        // line.data() keeps a NUL after its last byte, so a lone last digit reads safely.
        name[byte] = CQorFile::ParseHexByte(line.data() + position);
        position += 2;
        ++byte;
        if (position < line.size() && line[position] == kTab) {
            if (array.osd)
                name[byte] = 0;
            ++entry;
            byte = 0;
            ++position;
            if (entry == array.entries)
                break;
        }
    }
}

enum class Section { None, Global, Input, Names };

}  // namespace

CQorFile::CQorFile(ProcessState& state, View& view) : state_(state), view_(view) {}

SettingsReadFile CQorFile::OpenReadFile(const std::string& path) {
    int error = 0;
    SettingsReadFile file = SettingsReadFile::open(path, error);
    if (!file.valid()) {
        std::fprintf(stderr, "OpenReadFile() LastError = %d fname=%s\n", error, path.c_str());
        state_.g_ErrorId = txt::CantOpenFile;
    }
    return file;
}

SettingsWriteFile CQorFile::OpenWriteFile(const std::string& path) {
    int error = 0;
    SettingsWriteFile file = SettingsWriteFile::create(path, error);
    if (!file.valid())
        std::fprintf(stderr, "OpenWriteFile() LastError = %d fname=%s\n", error, path.c_str());
    return file;
}

bool CQorFile::CloseFile(SettingsReadFile& file) {
    file.close();
    return true;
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
        std::fprintf(stderr, "CloseFile() LastError = %d\n", error);
        view_.frameworkMessageBox(kWriteFailedText, View::Buttons::Ok, View::Icon::Default);
        return false;
    }
    return true;
}

size_t CQorFile::WriteText(SettingsWriteFile& file, const char* text, size_t length) {
    if (!file.valid())
        return 0;
    int error = 0;
    const size_t written = file.write(text, length, error);
    if (error != 0)
        view_.frameworkMessageBox(kWriteFailedText, View::Buttons::Ok, View::Icon::Default);
    return written;
}

bool CQorFile::writePiece(SettingsWriteFile& file, const std::string& piece) {
    return WriteText(file, piece.data(), piece.size()) == piece.size();
}

bool CQorFile::WriteGlobalSection(SettingsWriteFile& file, const ProcessorSettingNames& names,
                                  const ProcessorSettings& settings) {
    if (!writePiece(file, headerPiece(0, kGlobalHeader)))
        return false;
    for (size_t row = 0; row < kGlobalSettingCount; ++row) {
        if (!writePiece(file, valueLine(names.global[row], settings.globalValues[row])))
            return false;
    }
    return true;
}

bool CQorFile::WriteInputSection(SettingsWriteFile& file, const ProcessorSettingNames& names,
                                 const ProcessorSettings& settings) {
    if (!writePiece(file, headerPiece(1, kInputHeader)))
        return false;
    for (size_t row = 0; row < kInputSettingCount; ++row) {
        std::string piece(names.input[row]);
        for (const uint8_t value : settings.inputValues[row]) {
            piece += kTab;
            piece += std::to_string(value);
        }
        piece += kLineEnd;
        if (!writePiece(file, piece))
            return false;
    }
    return true;
}

bool CQorFile::WriteNameSections(SettingsWriteFile& file, const ProcessorSettings& settings) {
    for (size_t i = 0; i < kNameArrays.size(); ++i) {
        const NameArrayLayout& array = kNameArrays[i];
        // The first names header follows the last input row's line end; the others follow
        // the previous names line, which has none of its own.
        if (!writePiece(file, headerPiece(i == 0 ? 1 : 2, array.header)))
            return false;
        for (size_t entry = 0; entry < array.entries; ++entry) {
            const uint8_t* name = settings.names.data() + array.offset + entry * array.entrySize();
            std::string piece;
            for (size_t byte = 0; byte < array.nameBytes; ++byte) {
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
                                std::span<const Xav9VariableInfo, kXav9VariableCount> table,
                                const Xav9Variables& variables) {
    if (!writePiece(file, headerPiece(0, kXav9Header)))
        return false;
    for (size_t row = 0; row < kXav9VariableCount; ++row) {
        if (table[row].minimumVersion > version)
            continue;
        if (!writePiece(file, valueLine(table[row].name, variables.values[row])))
            return false;
    }
    return true;
}

bool CQorFile::ReadSettingsFile(const std::string& path, const ProcessorSettingNames& names,
                                ProcessorSettings& settings, bool& headerFound) {
    headerFound = false;
    SettingsReadFile file = OpenReadFile(path);
    if (!file.valid())
        return false;
    Section section = Section::None;
    const NameArrayLayout* namesArray = nullptr;
    size_t row = 0;
    std::string line;
    std::string skipped;
    while (ReadLine(file, line)) {
        const std::string_view text(line);
        // Headers first, in this order; the line after a header is the writer's empty line.
        if (text.starts_with(kGlobalHeader)) {
            section = Section::Global;
            row = 0;
            headerFound = true;
            ReadLine(file, skipped);
            continue;
        }
        if (text.starts_with(kInputHeader)) {
            section = Section::Input;
            row = 0;
            ReadLine(file, skipped);
            continue;
        }
        bool isNamesHeader = false;
        for (const NameArrayLayout& array : kNameArrays) {
            if (text.starts_with(array.header)) {
                section = Section::Names;
                namesArray = &array;
                isNamesHeader = true;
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
                    if (name && *name == names.global[row])
                        settings.globalValues[row] = valueOf(fields.next());
                    ++row;
                }
                break;
            case Section::Input:
                if (row < kInputSettingCount) {
                    FieldReader fields(text);
                    fields.next();  // the name is not compared
                    for (uint8_t& value : settings.inputValues[row]) {
                        const auto field = fields.next();
                        if (!field)
                            break;
                        value = ParseDecimal(*field);
                    }
                    ++row;
                }
                break;
            case Section::Names:
                parseNamesLine(line, *namesArray, settings.names.data());
                ReadLine(file, skipped);
                break;
            case Section::None:
                break;
        }
    }
    return CloseFile(file);
}

bool CQorFile::ReadXav9File(const std::string& path,
                            std::span<const Xav9VariableInfo, kXav9VariableCount> table,
                            Xav9Variables& variables, bool& headerFound) {
    headerFound = false;
    SettingsReadFile file = OpenReadFile(path);
    if (!file.valid())
        return false;
    size_t row = 0;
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
        if (name && *name == table[row].name) {
            variables.values[row] = valueOf(fields.next());
            variables.present[row] = true;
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

void CQorFile::ClearSettings(ProcessorSettings& settings) {
    settings = {};
}

void CQorFile::ClearXav9Variables(Xav9Variables& variables) {
    variables = {};
}
