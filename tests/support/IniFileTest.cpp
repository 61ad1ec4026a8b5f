#include "support/IniFile.h"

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
