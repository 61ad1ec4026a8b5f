/*
 * Writes settings files through CQorFile and compares them with the fixture files byte for byte. A
 * file is opened, its sections are written in file order, and it is closed before the test reads
 * it back. The tests also pin down which converter rows a version gets and that the file name is
 * used exactly as given.
 */
#include "SettingsFileTest.h"

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

}  // namespace

TEST_F(SettingsFileTest, ProcessorFileIsWrittenByteForByte) {
    const DeviceTables settings = knownProcessorSettings();
    const std::string path = (workDir() / "unit.hv").string();
    auto out = file.OpenWriteFile(path);
    ASSERT_TRUE(out.valid());
    // The calls are made in the order the sections have in the file; each one appends to the same
    // open file.
    ASSERT_TRUE(file.WriteGlobalSection(out, settings.g_GlobalSettings));
    ASSERT_TRUE(file.WriteInputSection(out, settings.g_InputSettings));
    ASSERT_TRUE(file.WriteNameSections(out, settings.NameTables));
    ASSERT_TRUE(file.CloseFile(out));

    const std::string text = readFile(path);
    // The comparison includes the CR LF line ends and the final tab, which is not followed by a
    // line end.
    EXPECT_EQ(text, readFile(fixture("processor.hv")));
    // The landmarks of the format, stated here line by line.
    EXPECT_TRUE(
        text.starts_with("GLOBAL_SETTINGS\r\n\r\n"
                         "TAPE_FOLLOW_INP\t0\r\n"
                         "BALANCE_CLEAR\t7\r\n"));
    EXPECT_TRUE(contains(text, "\r\nLEVEL_MASTER_INITIAL\t255\r\n"));
    // A global row holds 7 times its number modulo 256: row 24 gives 168, and row 60 gives 420 -
    // 256 = 164. Row 5 is the exception with 255.
    EXPECT_TRUE(contains(text, "\r\nRS232_ECHO_STATUS\t168\r\n"));
    EXPECT_TRUE(contains(text,
                         "\r\nVARIABLE_60\t164\r\n"
                         "\r\n"
                         "INPUT_SETTINGS\r\n"
                         "\r\n"
                         "CENTER_CONFIG\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\r\n"
                         "LR_BW_LOP_FREQ\t12\t13\t14\t15\t16\t17\t18\t19\t20\t21\t22\t23\r\n"));
    // Input names: 4 bytes of each entry, never its spare byte (byte 4, 0x0c).
    EXPECT_TRUE(contains(text,
                         "\r\nDELAY_SUB_5\t128\t129\t130\t131\t132\t133\t134\t135\t136\t137"
                         "\t138\t139\r\n"
                         "\r\n"
                         "INPUT NAMES LCD\r\n"
                         "\r\n"
                         "00030609\t0f121518\t"));
    EXPECT_TRUE(contains(text,
                         "\t\r\n\r\nINPUT NAMES OSD\r\n\r\n"
                         "b4b7babdc0c3c6c9cccfd2d5d8dbde\t"));
    EXPECT_TRUE(contains(text, "\t\r\n\r\nAUDIO JACK NAMES LCD\r\n\r\n"));
    EXPECT_TRUE(contains(text, "\t\r\n\r\nAUDIO JACK NAMES OSD\r\n\r\n"));
    EXPECT_TRUE(contains(text, "\t\r\n\r\nVIDEO JACK NAMES LCD\r\n\r\n"));
    EXPECT_TRUE(contains(text, "\t\r\n\r\nVIDEO JACK NAMES OSD\r\n\r\n"));
    // The last video OSD entry (block bytes 860 to 872) ends the file with its TAB.
    EXPECT_TRUE(text.ends_with("\t14171a1d202326292c2f323538\t"));
    EXPECT_TRUE(view.messageBoxes.empty());
}

TEST_F(SettingsFileTest, ConverterFileHoldsTheRowsOfItsVersion) {
    const std::string full = readFile(fixture("converter.x9"));
    ASSERT_TRUE(
        full.starts_with("XAV9_VARIABLES\r\n\r\n"
                         "VAR_SYSTEM_VOLUME\t1\r\n"
                         "VAR_SYSTEM_VOLUME_MUTED\t6\r\n"));
    // Row r holds 5r + 1 modulo 256: row 55 gives 276 - 256 = 20, and row 33 gives 166.
    ASSERT_TRUE(full.ends_with("\r\nVAR_SYSTEM_ENABLE_LEDS\t20\r\n"));
    // Up to 0.25 the file ends after row 33.
    const std::string upTo25 = full.substr(0, full.find("VAR_SYSTEM_SRC_INPUT\t"));
    ASSERT_TRUE(upTo25.ends_with("\r\nVAR_SYSTEM_INITIAL_VOLUME\t166\r\n"));

    struct Case {
        uint16_t version;
        std::string expected;
    };
    // 0x0100 has a low byte of 0, so comparing only that byte would wrongly give the short file.
    // The long files come first and the path is the same, so the short ones also show that opening
    // empties an existing file.
    for (const Case& c : {Case{26, full}, Case{0x0100, full}, Case{25, upTo25}, Case{0, upTo25}}) {
        SCOPED_TRACE(c.version);
        const std::string path = (workDir() / "unit.x9").string();
        auto out = file.OpenWriteFile(path);
        ASSERT_TRUE(out.valid());
        ASSERT_TRUE(file.WriteXav9Section(c.version, out, knownXav9Variables()));
        ASSERT_TRUE(file.CloseFile(out));
        EXPECT_EQ(readFile(path), c.expected);
    }
}

TEST_F(SettingsFileTest, FileIsWrittenUnderTheNameGivenWithoutAnExtension) {
    auto out = file.OpenWriteFile((workDir() / "settings").string());
    ASSERT_TRUE(file.WriteXav9Section(26, out, MakeXav9Variables()));
    ASSERT_TRUE(file.CloseFile(out));
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(workDir()))
        entries.push_back(entry.path().filename().string());
    // The log may lie in the same folder and is not part of what the write produced.
    std::erase(entries, "debug.log");
    // Comparing the whole list also catches a second file, such as one with an extension added.
    EXPECT_EQ(entries, std::vector<std::string>{"settings"});
}
