#include "support/IniFile.h"

#include <chrono>

#include "harness/TestProcess.h"

class IniFileTest : public QorTest {};

TEST_F(IniFileTest, RewritingKeepsForeignSectionsKeysAndComments) {
    const auto path = preferencesFile();
    writeFile(
        path,
        "; mine\n[ports]\nCOM1=/dev/ttyUSB0\n\n[Software\\Veltra\\qor]\nBaudRate=9600\nOther=x\n");
    auto ini = IniFile::load(path);
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->get("ports", "COM1"), "/dev/ttyUSB0");
    ini->set("Software\\Veltra\\qor", "BaudRate", "57600");
    ini->set("Software\\Veltra\\qor", "Path", "");
    ini->set("new", "k", "v");
    ASSERT_TRUE(ini->saveAtomically(path));
    EXPECT_EQ(readFile(path),
              "; mine\n[ports]\nCOM1=/dev/ttyUSB0\n\n[Software\\Veltra\\qor]\nBaudRate=57600\n"
              "Other=x\nPath=\n\n[new]\nk=v\n");
    EXPECT_EQ(preferencesFilePath(), path);
}

TEST_F(IniFileTest, MissingFileIsEmptyAndSavingCreatesTheFolder) {
    auto ini = IniFile::load(configDir() / "none" / "x.ini");
    ASSERT_TRUE(ini);
    EXPECT_FALSE(ini->get("a", "b"));
    ini->set("a", "b", "c");
    ASSERT_TRUE(ini->saveAtomically(configDir() / "none" / "x.ini"));
    EXPECT_EQ(readFile(configDir() / "none" / "x.ini"), "[a]\nb=c\n");
}

struct KeepCase {
    const char* name;
    std::string before;
    // After setting k=1 in section S (which the file does not have).
    std::string after;
};

const KeepCase kKeepCases[] = {
    {"CrLfLines", "; c\r\n[a]\r\nx=1\r\n", "; c\r\n[a]\r\nx=1\r\n\n[S]\nk=1\n"},
    // The CR before CR LF is part of the line: "[ports]\r" is no section header.
    {"CrCrLfLines", "; c\r\r\n[ports]\r\r\nCOM1=x\r\r\n",
     "; c\r\r\n[ports]\r\r\nCOM1=x\r\r\n\n[S]\nk=1\n"},
    {"LoneCrInsideALine", "a=1\rb=2\n[x\r]\n", "a=1\rb=2\n[x\r]\n\n[S]\nk=1\n"},
    {"LastLineWithoutLineEnd", "; c", "; c\n\n[S]\nk=1\n"},
    // A last line ending in a lone CR keeps it: the line end added after it is CR LF.
    {"LastLineEndingInCr", "; c\r", "; c\r\r\n\n[S]\nk=1\n"},
    {"LastLineEndingInCrBeforeANewKey", "[S]\n[T]\r", "[S]\n[T]\r\r\nk=1\n"},
    {"EmptyLinesAndCrOnlyLine", "\n\r\n\r\r\n", "\n\r\n\r\r\n\n[S]\nk=1\n"},
    // The line of a key we own is rewritten whole; its line end stays.
    {"OwnedKeyKeepsItsLineEnd", "[S]\r\nk=0\r\r\nz=2", "[S]\r\nk=1\r\nz=2"},
};

class IniFileKeepTest : public IniFileTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(IniFileKeepTest, SavingKeepsEveryLineByteForByteAndDoesNotDrift) {
    const KeepCase& c = GetParam();
    const auto path = preferencesFile();
    writeFile(path, c.before);
    auto ini = IniFile::load(path);
    ASSERT_TRUE(ini);
    ASSERT_TRUE(ini->saveAtomically(path));
    EXPECT_EQ(readFile(path), c.before);

    ini->set("S", "k", "1");
    ASSERT_TRUE(ini->saveAtomically(path));
    EXPECT_EQ(readFile(path), c.after);
    // Each later save gives the same bytes again.
    for (int save = 0; save < 3; ++save) {
        auto again = IniFile::load(path);
        ASSERT_TRUE(again);
        again->set("S", "k", "1");
        ASSERT_TRUE(again->saveAtomically(path));
        EXPECT_EQ(readFile(path), c.after);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IniFileKeepTest, ::testing::ValuesIn(kKeepCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, CrCrLfHeaderIsNoSection) {
    const auto ini = IniFile::parse("[ports]\r\r\nCOM1=/dev/x\r\n[ports]\r\nCOM2=/dev/y\r\n");
    EXPECT_FALSE(ini.get("ports", "COM1"));
    EXPECT_EQ(ini.get("ports", "COM2"), "/dev/y");
}

TEST_F(IniFileTest, FileOverOneMebibyteIsNotRead) {
    const auto path = preferencesFile();
    // Exactly 1 MiB is still read.
    const std::string head = "[a]\nx=1\n; ";
    writeFile(path, head + std::string(1024 * 1024 - head.size() - 1, 'c') + "\n");
    const auto atLimit = IniFile::load(path);
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->get("a", "x"), "1");

    writeFile(path, std::string(1024 * 1024 + 1, '\n'));
    std::string reason;
    EXPECT_FALSE(IniFile::load(path, &reason));
    EXPECT_EQ(reason, path.string() + ": larger than 1 MiB, not read");
}

TEST_F(IniFileTest, ManySectionsAtTheSizeLimitAreReadQuickly) {
    // Each header is looked up once: comparing it with every header before it would take
    // minutes at this size. The bound is loose for a busy machine.
    std::string content;
    for (int i = 0; content.size() < 1000 * 1000; ++i)
        content += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    const auto start = std::chrono::steady_clock::now();
    const IniFile ini = IniFile::parse(content);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(ini.get("s12345", "k"), "12345");
}
