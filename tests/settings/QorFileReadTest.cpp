/*
 * Reads settings files through CQorFile and checks what lands in the tables, byte by byte. Many of
 * the tests run a list of small texts: a case writes its text under workDir(), the reader takes it
 * by its bare name, and the result is compared with a starting table on which the expected changes
 * of that case were laid. Processor tables start filled with a marker byte, so a value the reader
 * should have left alone shows up as well as one it got wrong. Other tests read the complete
 * fixture files, and the last one edits such a file to see which missing value is named first.
 */
#include <map>
#include <vector>

#include "SettingsFileTest.h"
#include "support/DebugOutput.h"

namespace {

// The marker works because none of the short case texts supplies 238. A new case with that value
// could not tell a written byte from an untouched one.
constexpr uint8_t kUntouched = 0xEE;

// Settings that show which values a read changed.
DeviceTables untouchedSettings() {
    // Only the values are overwritten. The row names stay as DeviceTables sets them up, and the
    // reader needs them to match global lines.
    DeviceTables tables;
    for (GlobalSetting& row : tables.g_GlobalSettings)
        row.value = kUntouched;
    for (InputSetting& row : tables.g_InputSettings)
        row.values.fill(kUntouched);
    tables.NameTables.bytes.fill(kUntouched);
    return tables;
}

// Mostly used with an empty line to move the reader's row counter: each line uses up one row, so
// 24 empty lines after a section start put the next line at row 24. A count of 0 gives an empty
// text.
std::string lines(size_t count, const std::string& line) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += line;
    return text;
}

}  // namespace

TEST_F(SettingsFileTest, ProcessorFileReadsBackIntoTheSameValues) {
    DeviceTables settings = untouchedSettings();
    // The marker has to be gone before the read, or bytes that the file does not supply would
    // still hold it. One early global and the last byte of the name block (12*5 + 12*16 + 22*7 +
    // 22*14 + 8*6 + 8*14 = 874 bytes, so index 873) stand for the whole.
    CQorFile::ClearSettings(settings);
    EXPECT_EQ(settings.g_GlobalSettings[3].value, 0);
    EXPECT_EQ(settings.NameTables.bytes[873], 0);
    bool headerFound = false;
    ASSERT_TRUE(file.ReadSettingsFile(fixture("processor.hv").string(), settings, headerFound));
    EXPECT_TRUE(headerFound);

    DeviceTables expected = knownProcessorSettings();
    // Spare bytes are not in the file: they read as cleared (and as 0 after an on-screen
    // name that the file gave in full).
    for (int array = 0; array < kNameArrayCount; ++array) {
        // The spare byte follows the name itself, so its index equals nameBytes: byte 4 of a
        // 4-byte LCD entry. The known settings hold a nonzero pattern there, which the file does
        // not carry.
        for (int entry = 0; entry < kNameArrays[array].entries; ++entry)
            expected.NameTables.entry(static_cast<NameArray>(array),
                                      entry)[kNameArrays[array].nameBytes] = 0;
    }
    EXPECT_EQ(globalValues(settings), globalValues(expected));
    EXPECT_EQ(inputValues(settings), inputValues(expected));
    EXPECT_EQ(settings.NameTables.bytes, expected.NameTables.bytes);
    // A read that succeeds must leave the error id at 0, since a failed open reports itself there.
    EXPECT_EQ(state.m_Command.g_ErrorId, 0u);
}

TEST_F(SettingsFileTest, ConverterFileReadsBackAndMarksTheRowsItHolds) {
    Xav9VariablesTable variables = MakeXav9Variables();
    bool headerFound = false;
    ASSERT_TRUE(file.ReadXav9File(fixture("converter.x9").string(), variables, headerFound));
    EXPECT_TRUE(headerFound);
    EXPECT_EQ(xav9Values(variables), xav9Values(knownXav9Variables()));
    for (size_t row = 0; row < kXav9VariableCount; ++row)
        EXPECT_TRUE(variables[row].present) << row;

    // A file of a 0.25 converter ends after row 33.
    const std::string full = readFile(fixture("converter.x9"));
    // Cutting just before the name of row 34 leaves complete lines for rows 0 to 33. Were the name
    // not found, the whole file would be kept and the checks on the later rows would fail.
    writeFile(workDir() / "old.x9", full.substr(0, full.find("VAR_SYSTEM_SRC_INPUT\t")));
    // Without this, rows 34 and up would still be marked present with their values from the first
    // read, and the short file would seem to hold them.
    CQorFile::ClearXav9Variables(variables);
    ASSERT_TRUE(file.ReadXav9File("old.x9", variables, headerFound));
    for (size_t row = 0; row < kXav9VariableCount; ++row) {
        EXPECT_EQ(variables[row].present, row <= 33) << row;
        EXPECT_EQ(xav9Values(variables)[row], row <= 33 ? knownXav9Variables()[row].value : 0)
            << row;
    }
}

// A global line takes effect only when its position and its name agree. The row counter moves on
// with each line, matched or not, so one missing or extra line shifts the lines after it away from
// their names until something brings them back into step.
TEST_F(SettingsFileTest, GlobalLinesFillRowsByPositionAndName) {
    struct Case {
        const char* what;
        std::string text;
        bool headerFound;
        std::map<size_t, uint8_t> changed;  // row -> value; every other row untouched
    };
    // The empty line belongs to the header: the reader drops the line after a header whatever it
    // holds, and row 0 is the line after that.
    const std::string header = "GLOBAL_SETTINGS\r\n\r\n";
    // Numbers are read leniently here: 300 is stored as 300 - 256 = 44, and a field without digits
    // stores 0 instead of leaving the row alone. Names are strict, as only a tab or the LF ends
    // one: a CR directly after the name becomes part of it, so the row does not match.
    const std::vector<Case> cases = {
        {"echo line as the 25th line",
         header + lines(24, "\r\n") + "RS232_ECHO_STATUS\t1\r\n",
         true,
         {{24, 1}}},
        {"echo line as the 24th line: the counter moves on",
         header + lines(23, "\r\n") + "RS232_ECHO_STATUS\t1\r\nRS232_ECHO_STATUS\t2\r\n",
         true,
         {{24, 2}}},
        {"value modulo 256", header + "TAPE_FOLLOW_INP\t300\r\n", true, {{0, 44}}},
        {"letters only", header + "TAPE_FOLLOW_INP\tabc\r\n", true, {{0, 0}}},
        {"minus sign ignored", header + "TAPE_FOLLOW_INP\t-5\r\n", true, {{0, 5}}},
        {"comment after the value", header + "TAPE_FOLLOW_INP\t7 # seven\r\n", true, {{0, 7}}},
        {"comment line consumes a row",
         header + "# my unit\r\nTAPE_FOLLOW_INP\t3\r\nBALANCE_CLEAR\t4\r\n",
         true,
         {}},
        {"comment line then the right row",
         header + "# my unit\r\nBALANCE_CLEAR\t4\r\n",
         true,
         {{1, 4}}},
        {"missing line: the next rows miss their names",
         header + "BALANCE_CLEAR\t4\r\nBALANCE_ANALOG_INPUT_LEVEL\t5\r\n",
         true,
         {}},
        {"tabs in a row are one separator", header + "TAPE_FOLLOW_INP\t\t\t9\r\n", true, {{0, 9}}},
        {"spaces around the value", header + "TAPE_FOLLOW_INP\t  9  \r\n", true, {{0, 9}}},
        {"space after the name: another name", header + "TAPE_FOLLOW_INP \t9\r\n", true, {}},
        {"name in other case", header + "tape_follow_inp\t9\r\n", true, {}},
        {"no value field", header + "TAPE_FOLLOW_INP\n", true, {{0, 0}}},
        {"CR right after the name: another name", header + "TAPE_FOLLOW_INP\r\n", true, {}},
        {"last line without line end", header + "TAPE_FOLLOW_INP\t8", true, {{0, 8}}},
        {"LF line ends",
         "GLOBAL_SETTINGS\n\nTAPE_FOLLOW_INP\t8\nBALANCE_CLEAR\t9\n",
         true,
         {{0, 8}, {1, 9}}},
        {"long line is one line",
         header + "TAPE_FOLLOW_INP\t6\t" + std::string(1000, 'x') + "\r\nBALANCE_CLEAR\t4\r\n",
         true,
         {{0, 6}, {1, 4}}},
        {"the line after the header is skipped unread",
         "GLOBAL_SETTINGS\r\nTAPE_FOLLOW_INP\t5\r\nBALANCE_CLEAR\t4\r\n",
         true,
         {}},
        {"header is a prefix",
         "GLOBAL_SETTINGS of my unit\r\n\r\nTAPE_FOLLOW_INP\t5\r\n",
         true,
         {{0, 5}}},
        {"header in other case", "global_settings\r\n\r\nTAPE_FOLLOW_INP\t5\r\n", false, {}},
        {"no header", "TAPE_FOLLOW_INP\t5\r\n", false, {}},
        {"converter file", "XAV9_VARIABLES\r\n\r\nVAR_SYSTEM_VOLUME\t5\r\n", false, {}},
        {"empty file", "", false, {}},
        {"lines after the 61st are ignored",
         header + lines(61, "\r\n") + "TAPE_FOLLOW_INP\t5\r\nBALANCE_CLEAR\t4\r\n",
         true,
         {}},
        {"a header restarts the rows",
         header + "\r\n\r\nGLOBAL_SETTINGS\r\n\r\nTAPE_FOLLOW_INP\t5\r\n",
         true,
         {{0, 5}}},
    };
    // The ASSERT inside the loop ends the whole test, so cases after a failed read do not run; a
    // failed EXPECT lets them go on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(workDir() / "case.hv", c.text);
        DeviceTables settings = untouchedSettings();
        // Starting from the opposite of the expected answer makes a read that never sets the flag
        // fail the check.
        bool headerFound = !c.headerFound;
        // A file without the header, even an empty one, still reads successfully. Only headerFound
        // tells the caller that it was not a processor file.
        ASSERT_TRUE(file.ReadSettingsFile("case.hv", settings, headerFound));
        EXPECT_EQ(headerFound, c.headerFound);
        auto expected = globalValues(untouchedSettings());
        for (const auto& [row, value] : c.changed)
            expected[row] = value;
        EXPECT_EQ(globalValues(settings), expected);
        // A global section must not spill into the other two tables, whatever its lines hold.
        EXPECT_EQ(inputValues(settings), inputValues(untouchedSettings()));
        EXPECT_EQ(settings.NameTables.bytes, untouchedSettings().NameTables.bytes);
    }
}

// Input lines go by position alone: the first field is skipped without a comparison, and up to
// twelve values follow. A lost line therefore shifts all later rows without a sign, unlike in the
// global section.
TEST_F(SettingsFileTest, InputLinesFillValuesByPositionWithoutNames) {
    struct Case {
        const char* what;
        std::string rows;                            // after the header and its empty line
        std::map<size_t, std::vector<uint8_t>> set;  // row -> its first values
    };
    // The conversion is the one used for globals: 300 gives 44 and -1 gives 1. A short line
    // changes only the values it has, so five numbers leave the other seven of the row as they
    // were.
    const std::vector<Case> cases = {
        {"twelve values",
         "CENTER_CONFIG\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\r\n",
         {{0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}}},
        {"only five values", "CENTER_CONFIG\t1\t2\t3\t4\t5\r\n", {{0, {1, 2, 3, 4, 5}}}},
        {"thirteen values: the last is dropped",
         "X\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\r\n",
         {{0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}}},
        {"any name", "WHATEVER\t300\t-1\r\nLR_BW_LOP_FREQ\t7\r\n", {{0, {44, 1}}, {1, {7}}}},
        {"empty line consumes a row", "\r\nLR_BW_LOP_FREQ\t7\r\n", {{1, {7}}}},
        {"lines after the 161st are ignored", lines(161, "\r\n") + "X\t1\r\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The third line end is an empty global line. It uses up global row 0 without matching its
        // name, so the global table must come out unchanged.
        writeFile(workDir() / "case.hv",
                  "GLOBAL_SETTINGS\r\n\r\n\r\nINPUT_SETTINGS\r\n\r\n" + c.rows);
        DeviceTables settings = untouchedSettings();
        bool headerFound = false;
        ASSERT_TRUE(file.ReadSettingsFile("case.hv", settings, headerFound));
        auto expected = inputValues(untouchedSettings());
        // Only the listed values are laid over the marker; the rest of the row must still hold it.
        for (const auto& [row, values] : c.set)
            std::copy(values.begin(), values.end(), expected[row].begin());
        EXPECT_EQ(inputValues(settings), expected);
        EXPECT_EQ(globalValues(settings), globalValues(untouchedSettings()));
    }
}

TEST_F(SettingsFileTest, NameLinesFillEntriesInOrder) {
    struct Case {
        const char* what;
        std::string header;
        std::string line;
        // The block holds six arrays one after the other, each entry with one spare byte. Input
        // LCD starts at 0, input OSD at 12*5 = 60, audio LCD at 60 + 12*16 = 252, audio OSD at 252
        // + 22*7 = 406, video LCD at 406 + 22*14 = 714 and video OSD at 714 + 8*6 = 762.
        size_t offset;                  // in the name block, of what the case checks
        std::vector<uint8_t> expected;  // block bytes from offset on
    };
    const uint8_t E = kUntouched;
    // OSD entries get a 0 after their last byte, LCD entries do not. A 10-byte name in a 16-byte
    // OSD entry thus changes 11 bytes and leaves 5, and the next entry still starts 16 bytes on.
    // The markers at the end of each expected list catch a write that runs too far.
    const std::vector<Case> cases = {
        {"LCD entries; no byte after them",
         "INPUT NAMES LCD",
         "41424344\t45464748\t",
         0,
         {0x41, 0x42, 0x43, 0x44, E, 0x45, 0x46, 0x47, 0x48, E, E}},
        {"upper-case digits", "INPUT NAMES LCD", "ABCDEF01\t", 0, {0xab, 0xcd, 0xef, 0x01, E}},
        {"G then 1 gives 1, 1 then G gives 0",
         "INPUT NAMES LCD",
         "G11G0a0b\t",
         0,
         {0x01, 0x00, 0x0a, 0x0b, E}},
        {"full OSD entry: 0 in the spare byte",
         "INPUT NAMES OSD",
         "202122232425262728292a2b2c2d2e\t",
         60,
         {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e,
          0, E}},
        {"short OSD entry: 0 after its last byte, the rest kept",
         "INPUT NAMES OSD",
         "41424344454647484950\t51\t",
         60,
         {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x50, 0, E, E, E, E, E, 0x51, 0,
          E}},
        {"entry longer than a name ends the line",
         "INPUT NAMES LCD",
         "4142434445\t46474849\t",
         0,
         {0x41, 0x42, 0x43, 0x44, E, E}},
        {"entries the line does not reach keep their bytes",
         "AUDIO JACK NAMES LCD",
         "414243444546\t\r\n",
         252,
         {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, E, E}},
        {"audio jack OSD",
         "AUDIO JACK NAMES OSD",
         "41424344454647484950515253\t",
         406,
         {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x50, 0x51, 0x52, 0x53, 0, E}},
        {"video jack LCD",
         "VIDEO JACK NAMES LCD",
         "4142434445\t",
         714,
         {0x41, 0x42, 0x43, 0x44, 0x45, E}},
        {"video jack OSD, last line without line end",
         "VIDEO JACK NAMES OSD",
         "6162636465666768696a6b6c6d\t",
         762,
         {0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x6b, 0x6c, 0x6d, 0, E}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An LCD header with no names line after it closes the file. In the LCD cases this shows
        // that such a header does not wipe names already read.
        writeFile(workDir() / "case.hv", "GLOBAL_SETTINGS\r\n\r\n\r\n" + c.header + "\r\n\r\n" +
                                             c.line + "\r\n\r\nINPUT NAMES LCD\r\n\r\n");
        DeviceTables settings = untouchedSettings();
        bool headerFound = false;
        ASSERT_TRUE(file.ReadSettingsFile("case.hv", settings, headerFound));
        // The slice is as long as the expected list, so a case checks only the bytes it spells
        // out.
        std::vector<uint8_t> got(settings.NameTables.bytes.begin() + c.offset,
                                 settings.NameTables.bytes.begin() + c.offset + c.expected.size());
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(SettingsFileTest, NamesFileOfTwelveEntriesStopsAtTheCount) {
    // Twelve entries, then more on the same line: the extra ones go nowhere.
    writeFile(workDir() / "case.hv", "INPUT NAMES LCD\r\n\r\n" + lines(13, "01020304\t") + "\r\n");
    DeviceTables settings = untouchedSettings();
    // The flag starts true and must come back false: it stands for the GLOBAL_SETTINGS header
    // alone, although a names section is read without that header.
    bool headerFound = true;
    ASSERT_TRUE(file.ReadSettingsFile("case.hv", settings, headerFound));
    EXPECT_FALSE(headerFound);
    // Entry 11 is the last one and starts at 11 * 5 = 55. Its spare byte is 59, and a thirteenth
    // entry would land on byte 60.
    EXPECT_EQ(settings.NameTables.bytes[11 * 5], 0x01);
    EXPECT_EQ(settings.NameTables.bytes[11 * 5 + 4], kUntouched);
    EXPECT_EQ(settings.NameTables.bytes[60], kUntouched);  // the OSD array after it
}

TEST_F(SettingsFileTest, ConverterLinesFillRowsByPositionAndName) {
    struct Case {
        const char* what;
        std::string text;
        bool headerFound;
        // A row counts as present once its name matches at its position, even if the value has no
        // digit: "loud" gives value 0 and present. A wrong name leaves the row not present, but
        // the counter still moves on.
        std::map<size_t, uint8_t> present;  // row -> value; every other row not present
    };
    const std::string header = "XAV9_VARIABLES\r\n\r\n";
    const std::vector<Case> cases = {
        {"rows in order",
         header + "VAR_SYSTEM_VOLUME\t40\r\nVAR_SYSTEM_VOLUME_MUTED\t1\r\n",
         true,
         {{0, 40}, {1, 1}}},
        {"wrong name: the row is not present",
         header + "VAR_SYSTEM_VOLUME\t40\r\nVOLUME_MUTED\t1\r\nVAR_SYSTEM_BRIGHTNESS\t3\r\n",
         true,
         {{0, 40}, {2, 3}}},
        {"missing line: the next rows miss their names",
         header + "VAR_SYSTEM_VOLUME_MUTED\t1\r\nVAR_SYSTEM_BRIGHTNESS\t3\r\n",
         true,
         {}},
        {"letters only, minus sign",
         header + "VAR_SYSTEM_VOLUME\tloud\r\nVAR_SYSTEM_VOLUME_MUTED\t-1\r\n",
         true,
         {{0, 0}, {1, 1}}},
        {"no header", "VAR_SYSTEM_VOLUME\t40\r\n", false, {}},
        {"processor file", "GLOBAL_SETTINGS\r\n\r\nVAR_SYSTEM_VOLUME\t40\r\n", false, {}},
        {"lines after the 56th are ignored",
         header + lines(56, "\r\n") + "VAR_SYSTEM_VOLUME\t40\r\n",
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(workDir() / "case.x9", c.text);
        Xav9VariablesTable variables = MakeXav9Variables();
        bool headerFound = !c.headerFound;
        ASSERT_TRUE(file.ReadXav9File("case.x9", variables, headerFound));
        EXPECT_EQ(headerFound, c.headerFound);
        // Starting from the same initial table also checks that rows without a match keep their
        // initial value, not only their flag.
        Xav9VariablesTable expected = MakeXav9Variables();
        for (const auto& [row, value] : c.present) {
            expected[row].value = value;
            expected[row].present = true;
        }
        EXPECT_EQ(xav9Values(variables), xav9Values(expected));
        EXPECT_EQ(xav9Present(variables), xav9Present(expected));
    }
}

// The row counting of the sections rests on these rules: an empty line or a comment line still
// comes back as a line, and a line that is too long comes back once and not in pieces.
TEST_F(SettingsFileTest, ReadLineKeepsLinesByTheirRules) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    };
    // The line is 1003 characters long and comes back as 598 characters and the LF. The b and the
    // CR lie in the part thrown away, so finding either in the result would mean that the cut kept
    // the wrong end.
    const std::string longLine = std::string(1000, 'a') + "b\r\n";
    // A comment takes the CR with it but not the LF, so "ab#c" with CR LF becomes "ab" with a bare
    // LF.
    const std::vector<Case> cases = {
        {"lines keep their line ends", "a\tb\r\n\r\nc\n", {"a\tb\r\n", "\r\n", "c\n"}},
        {"last line without LF", "a\nb", {"a\n", "b"}},
        {"comment dropped", "ab#c\r\n#x\nd#", {"ab\n", "\n", "d"}},
        {"long line cut, the LF last", longLine + "z\n", {std::string(598, 'a') + "\n", "z\n"}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(workDir() / "lines.txt", c.text);
        SettingsReadFile in = file.OpenReadFile("lines.txt");
        ASSERT_TRUE(in.valid());
        std::vector<std::string> got;
        std::string line;
        // The end of the file is a false return, never an empty string, so an empty file gives no
        // line at all.
        while (CQorFile::ReadLine(in, line))
            got.push_back(line);
        EXPECT_EQ(got, c.lines);
        EXPECT_TRUE(file.CloseFile(in));
    }
}

TEST_F(SettingsFileTest, FileThatCannotBeOpenedFailsWith106) {
    const DebugOutputSwitch debugOutput(true);  // the line is for --verbose only
    // The second path is a directory. It has to be refused when it is opened, with its own system
    // error, and not be taken for an empty file.
    for (const std::string path : {"missing.hv", "."}) {
        SCOPED_TRACE(path);
        // The id is set to 0 before each of the two reads, so the 106 checked afterwards comes
        // from that read and not from the one before.
        state.m_Command.g_ErrorId = 0;
        DeviceTables settings;
        Xav9VariablesTable variables = MakeXav9Variables();
        bool headerFound = true;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(file.ReadSettingsFile(path, settings, headerFound));
        EXPECT_FALSE(headerFound);
        EXPECT_EQ(state.m_Command.g_ErrorId, 106u);
        state.m_Command.g_ErrorId = 0;
        EXPECT_FALSE(file.ReadXav9File(path, variables, headerFound));
        EXPECT_EQ(state.m_Command.g_ErrorId, 106u);
        const std::string err = testing::internal::GetCapturedStderr();
        const int code = path == "." ? EISDIR : ENOENT;
        const std::string expected =
            "OpenReadFile() LastError = " + std::to_string(code) + " fname=" + path + "\n";
        // Each of the two failed reads prints the line once, hence the same text twice.
        EXPECT_EQ(err, expected + expected);
    }
}

namespace {

// Replaces the first occurrence only. If the piece is not in the text, the check fails and the
// text is returned unchanged, so a case cannot silently run on an unedited fixture.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string replacedEverywhere(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the piece is not
    // replaced again. The piece must not be empty, as it would then be found without end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// A restore sends whole tables, so a file is restored only when it gave every value; what it
// misses first is named by section and row (or entry).
TEST_F(SettingsFileTest, ProcessorFileSuppliesEveryValueOrNamesTheFirstItMisses) {
    const std::string full = readFile(fixture("processor.hv"));
    const auto upTo = [&](const std::string& piece) { return full.substr(0, full.find(piece)); };
    // Entry 0 of the OSD array is block bytes 60 to 74, each 3 times its index modulo 256: 60 * 3
    // = 180 = 0xb4. Two digits make a byte, so the first 20 characters are a 10-byte name and the
    // first 30 the full 15 bytes.
    const std::string firstOsd = "b4b7babdc0c3c6c9cccfd2d5d8dbde\t";
    struct Case {
        const char* what;
        std::string text;
        std::string missing;
    };
    // This check is stricter than the plain read: a value without a digit counts as missing,
    // although it would be stored as 0. A last video OSD entry takes 26 digits and a tab, so
    // cutting 27 characters removes it whole and cutting 5 leaves 11 of its 13 bytes. Empty lines
    // before a names line are passed over; the line is missing only if none follows.
    const std::vector<Case> cases = {
        {"the file as this program writes it", full, ""},
        {"LF line ends", replacedEverywhere(full, "\r\n", "\n"), ""},
        {"a comment after a value", replaced(full, "TAPE_OUT\t21\r\n", "TAPE_OUT\t21 # x\r\n"), ""},
        {"header and the 61 globals only", upTo("\r\nINPUT_SETTINGS"), "INPUT_SETTINGS header"},
        {"cut inside the input rows", upTo("CEN_LR_FREQ\t"), "INPUT_SETTINGS row 33 CEN_LR_FREQ"},
        {"lone CR line ends", replacedEverywhere(full, "\r\n", "\r"),
         "GLOBAL_SETTINGS row 0 TAPE_FOLLOW_INP"},
        {"a global line deleted", replaced(full, "LEVEL_UNUSED_24\t28\r\n", ""),
         "GLOBAL_SETTINGS row 4 LEVEL_UNUSED_24"},
        {"a global value left out", replaced(full, "TAPE_OUT\t21\r\n", "TAPE_OUT\t\r\n"),
         "GLOBAL_SETTINGS row 3 TAPE_OUT"},
        {"a global value without a digit", replaced(full, "TAPE_OUT\t21\r\n", "TAPE_OUT\tx\r\n"),
         "GLOBAL_SETTINGS row 3 TAPE_OUT"},
        {"no processor header", replaced(full, "GLOBAL_SETTINGS", "global_settings"),
         "GLOBAL_SETTINGS header"},
        {"an input row of 11 values", replaced(full, "\t10\t11\r\n", "\t10\r\n"),
         "INPUT_SETTINGS row 0 CENTER_CONFIG"},
        {"an input value without a digit", replaced(full, "\t10\t11\r\n", "\t10\t-\r\n"),
         "INPUT_SETTINGS row 0 CENTER_CONFIG"},
        {"an OSD entry of 10 bytes", replaced(full, firstOsd, firstOsd.substr(0, 20) + "\t"),
         "INPUT NAMES OSD entry 0"},
        {"an OSD entry of 16 bytes", replaced(full, firstOsd, firstOsd.substr(0, 30) + "00\t"),
         "INPUT NAMES OSD entry 0"},
        {"a pair that is no hex", replaced(full, "\te4e7ea", "\te4g7ea"),
         "INPUT NAMES OSD entry 1"},
        {"the last names line cut inside its last entry", full.substr(0, full.size() - 5),
         "VIDEO JACK NAMES OSD entry 7"},
        {"the last names line cut after an entry", full.substr(0, full.size() - 27),
         "VIDEO JACK NAMES OSD entry 7"},
        {"a names section missing", upTo("\r\n\r\nVIDEO JACK NAMES OSD"),
         "VIDEO JACK NAMES OSD header"},
        {"a names line empty",
         upTo("\r\n\r\nVIDEO JACK NAMES OSD") + "\r\n\r\nVIDEO JACK NAMES OSD\r\n\r\n\r\n",
         "VIDEO JACK NAMES OSD line"},
        {"a names line empty, then the line",
         replaced(full, "INPUT NAMES OSD\r\n\r\n", "INPUT NAMES OSD\r\n\r\n\r\n\r\n"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(workDir() / "case.hv", c.text);
        DeviceTables settings;
        ProcessorFileSupply supply;
        // An incomplete file is still a successful read, so a caller has to ask the supply before
        // it uses the settings.
        ASSERT_TRUE(file.ReadSettingsFile("case.hv", settings, supply));
        EXPECT_EQ(supply.firstMissing(), c.missing);
        // With lone CRs the whole file is one line that begins with the header, so the header is
        // found and row 0 is the first thing missing.
        EXPECT_EQ(supply.headerFound(), c.missing != "GLOBAL_SETTINGS header");
    }
}
