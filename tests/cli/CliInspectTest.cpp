// qor-cli inspect: a bundle's members, the image check of every image under each reading the
// workflows give it, and what the bundle can upgrade or recover; no unit, no lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "cli/CliInspect.h"
#include "cli/CliMain.h"
#include "harness/ForgedZip.h"
#include "harness/ImageBuilders.h"
#include "harness/TestProcess.h"
#include "images/BundleImages.h"
#include "images/Unzipper.h"
#include "support/InstanceLock.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

// Builds zip archives from small made-up images, runs the inspect command on them and compares the
// exit status, the report and the error text with what is expected. A test hands bundle() a map
// from member name to content, passes the path it returns to inspect(), then reads the fixture's
// two streams back with out() and err(). The streams collect everything written since they were
// opened, so a test that loops over cases calls freshStreams() between them. Archives with broken
// headers are forged instead of zipped, and the last test goes through RunCli with streams of its
// own.
const std::string kHexEnd = HexLine(0x01, 0, {});
// Record type 9 ends a file of type 1 records, so this line closes every S-record image here.
const std::string kSEnd = SLine(9, 0, {});

// Two 16-byte records at 0x0000 and 0x0100, low enough for each address limit the reports name.
// The same text therefore serves as front panel, board and DSP image.
std::string IntelImage() {
    return HexData(0x0000, Pattern(16, 1)) + HexData(0x0100, Pattern(16, 2)) + kHexEnd;
}
// Writes one 16-byte record per address, in the order given. The addresses count from the start of
// the image, not of the converter's window: 0x0000 passes for the window at 0x8000 and for the one
// at 0x9800. An empty list leaves only the end record.
std::string SImage(const std::vector<uint16_t>& addresses) {
    std::string text;
    for (const uint16_t address : addresses)
        text += SLine(1, address, Pattern(16, 3));
    return text + kSEnd;
}
// A record line with its last checksum digit changed.
std::string Corrupted(std::string line) {
    // The line break is skipped, so the digit found is the last one of the checksum. A '0' becomes
    // '1' and anything else '0': the digit is sure to differ and stays valid hex, which leaves the
    // checksum as the only thing wrong with the record.
    const size_t digit = line.find_last_not_of("\r\n");
    line[digit] = line[digit] == '0' ? '1' : '0';
    return line;
}

// Gives each test an empty pair of output streams and counts the archives it makes.
class CliInspectTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        out_ = std::tmpfile();
        err_ = std::tmpfile();
    }
    void TearDown() override {
        std::fclose(out_);
        std::fclose(err_);
        QorTest::TearDown();
    }

    // A zip archive of the files, made with the zip tool.
    std::string bundle(const std::map<std::string, std::string>& files) {
        // The counter is raised here, before the command and the returned path use it, so that
        // each call gets its own folder and archive: bundle1, then bundle2.
        const fs::path source = root() / ("bundle" + std::to_string(++bundles_));
        fs::create_directories(source);
        // Only the text is built here; it runs after the files are written. The cd makes the
        // member names relative to the folder, and the archive goes into the parent folder so that
        // it doesn't take itself in.
        std::string command = "cd '" + source.string() + "' && zip -q -X -r ../bundle" +
                              std::to_string(bundles_) + ".zip .";
        for (const auto& [name, content] : files)
            writeFile(source / name, content);
        // ASSERT_EQ can't be used in a function that returns a value, so a failing zip is reported
        // with its command and the test goes on.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return (root() / ("bundle" + std::to_string(bundles_) + ".zip")).string();
    }
    // Needed between the cases of one test: those that compare the whole output would otherwise
    // see the case before as well.
    void freshStreams() {
        std::fclose(out_);
        std::fclose(err_);
        out_ = std::tmpfile();
        err_ = std::tmpfile();
    }
    // Returns the command's exit status: 0 when the images present pass, 1 when one fails or the
    // archive can't be read.
    int inspect(const std::string& path) { return InspectBundle(path, out_, err_); }
    std::string out() { return readStream(out_); }
    std::string err() { return readStream(err_); }

    // Every image of a processor bundle: the front panel, each board type's main image and
    // the DSP images.
    std::map<std::string, std::string> processorFiles() {
        // Being a map, this holds a name that occurs more than once in the tables a single time.
        std::map<std::string, std::string> files{{kFrontPanelImage, IntelImage()}};
        // A blank entry in the table names no file and is skipped; joined to the folder's path it
        // would name the folder itself.
        for (const char* name : BoardImageNames)
            if (*name != '\0')
                files[name] = IntelImage();
        for (const char* name : DspImageNames)
            if (*name != '\0')
                files[name] = IntelImage();
        return files;
    }

  private:
    int bundles_ = 0;
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
};

// The converter's images are all absent here, yet the status is 0: a missing image only makes its
// unit "not ready". The front panel image gets two verdicts, one for each way it is read.
TEST_F(CliInspectTest, CompleteProcessorBundle) {
    const std::string path = bundle(processorFiles());
    EXPECT_EQ(inspect(path), 0) << err();
    const std::string text = out();
    // The 34 members are the front panel image and the 33 other distinct names in the two tables,
    // so a name added to a table changes this number.
    EXPECT_THAT(text, ::testing::StartsWith("bundle " + path + "\nmembers (34)\n"));
    // The size listed is that of the HEX text, not of the data in it: two records of 45 characters
    // and an end record of 13 make 103 bytes for 32 bytes of image.
    EXPECT_THAT(text, HasSubstr("  fp.hex  " + std::to_string(IntelImage().size()) + " bytes\n"));
    EXPECT_THAT(text, HasSubstr("images\n"
                                "  fp.hex  processor front panel, Intel HEX, mode 2, below "
                                "0x20000: passes\n"
                                "  fp.hex  HDMI processor front panel, PIC24 HEX: passes\n"
                                "  kq4.hex  processor board type 1, Intel HEX, mode 0: passes\n"));
    EXPECT_THAT(text, HasSubstr("  dsp_kq5.hex  processor board DSP, Intel HEX, mode 1: passes\n"));
    // One substring spans the whole section, so the order of the units is checked and no line can
    // slip in between.
    EXPECT_THAT(text,
                HasSubstr("units\n"
                          "  Halvora II and Halvora III processors (Upgrade): front panel ready; "
                          "boards: every type ready\n"
                          "  Halvora III HDMI processor (Upgrade): front panel ready; "
                          "boards: every type ready\n"
                          "  XAV9 converter (Upgrade): front panel not ready: xav9fp.hex "
                          "missing; code and data for software up to 0.25 not ready: "
                          "xav9code.hex missing, xav9data.hex missing; code and data for "
                          "software 0.26 and later not ready: xav9code.hex missing, "
                          "xav9data.hex missing; board (software 0.26 and later): a unit "
                          "with one of these boards cannot be upgraded: type 1 (qx1.hex "
                          "missing)\n"
                          "  Halvora II front panel bootloader (Recover Front Panel): ready\n"
                          "  Halvora III HDMI front panel bootloader (Recover Front Panel): "
                          "ready\n"
                          "  XAV9 bootloader (Recover Front Panel): not ready: xav9fp.hex "
                          "missing\n"));
    EXPECT_EQ(err(), "");
}

// The file names don't show the types they belong to: dsp_jy2.hex has to come out as the DSP of
// type 13. The front panel stays ready, since only the boards lack something.
TEST_F(CliInspectTest, MissingBoardAndDspImagesAreNamedWithTheirTypes) {
    auto files = processorFiles();
    files.erase("kq2.hex");
    files.erase("dsp_jy2.hex");
    EXPECT_EQ(inspect(bundle(files)), 0);  // every image present passes
    EXPECT_THAT(out(),
                HasSubstr("  Halvora II and Halvora III processors (Upgrade): front panel ready; "
                          "boards: a unit with one of these boards cannot be upgraded: "
                          "type 2 (kq2.hex missing), DSP of type 13 (dsp_jy2.hex "
                          "missing)\n"));
}

// The converter's data image read into both windows: a record 0x2000 into the image lies
// inside the old data window (0xC000-0xEFFF) but beyond the new one (0xD800-0xEFFF), where
// the sender stops before the broken line that follows.
TEST_F(CliInspectTest, ConverterImagesUnderBothWindows) {
    // Traced through the windows: 0xC000 + 0x2000 is 0xE000, inside the old one, so reading goes
    // on to the broken third line. 0xD800 + 0x2000 is 0xF800, past 0xEFFF, so reading ends at the
    // second line and the image passes.
    const std::string data = SLine(1, 0x0000, Pattern(16, 3)) + SLine(1, 0x2000, Pattern(16, 4)) +
                             Corrupted(SLine(1, 0x2010, Pattern(16, 5))) + kSEnd;
    const std::string path = bundle({{kXav9FrontPanelImage, IntelImage()},
                                     {kXav9CodeImage, SImage({0x0000, 0x0100})},
                                     {kXav9DataImage, data},
                                     {"qx1.hex", IntelImage()},
                                     {"readme.txt", "not an image\n"}});
    // One failing reading is enough for status 1, although the same file passes under the other
    // window.
    EXPECT_EQ(inspect(path), 1);
    const std::string text = out();
    EXPECT_THAT(text, HasSubstr("  readme.txt  13 bytes\n"));
    EXPECT_THAT(text, HasSubstr("  xav9fp.hex  converter front panel, Intel HEX, mode 3, below "
                                "0x97FF: passes\n"
                                "  xav9code.hex  converter code, software up to 0.25, S-records "
                                "at 0x8000 to 0xBFFF: passes\n"
                                "  xav9data.hex  converter data, software up to 0.25, S-records "
                                "at 0xC000 to 0xEFFF: File Format Corrupt (line 3)\n"
                                "  xav9code.hex  converter code, software 0.26 and later, "
                                "S-records at 0x9800 to 0xD7FF: passes\n"
                                "  xav9data.hex  converter data, software 0.26 and later, "
                                "S-records at 0xD800 to 0xEFFF: passes\n"
                                "  qx1.hex  converter board type 1, Intel HEX, mode 0: passes\n"));
    // Readiness is judged for each software range by itself, so the newer one stays ready while
    // the command as a whole fails.
    EXPECT_THAT(text, HasSubstr("  XAV9 converter (Upgrade): front panel ready; code and data for "
                                "software up to 0.25 not ready: xav9data.hex File Format Corrupt "
                                "(line 3); code and data for software 0.26 and later ready; "
                                "board (software 0.26 and later): every type ready\n"));
    EXPECT_THAT(text, HasSubstr("  XAV9 bootloader (Recover Front Panel): ready\n"));
}

TEST_F(CliInspectTest, ImageFailingTheCheckFailsTheCommand) {
    struct Case {
        std::string image;
        // Expected twice in the report: after the image, and as the reason why the bootloader
        // can't be recovered.
        std::string verdict;
    };
    // The first image breaks off at its second line, which the verdict names. The second has a
    // line that is no record and then the end record, so it holds no data at all.
    const Case cases[] = {
        {HexData(0, Pattern(16, 1)) + Corrupted(HexData(0x10, Pattern(16, 2))) + kHexEnd,
         "File Format Corrupt (line 2)"},
        {"no records here\n" + kHexEnd, "No Valid Data in File"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inspect(bundle({{kFrontPanelImage, c.image}})), 1) << c.verdict;
        const std::string text = out();
        EXPECT_THAT(text, HasSubstr("  fp.hex  processor front panel, Intel HEX, mode 2, below "
                                    "0x20000: " +
                                    c.verdict + "\n"));
        EXPECT_THAT(text, HasSubstr("  Halvora II front panel bootloader (Recover Front Panel): "
                                    "not ready: fp.hex " +
                                    c.verdict + "\n"));
        freshStreams();
    }
}

// A front panel image whose deflate stream ends half-way, at the end of a record (what came
// would pass the image check), while its headers give the whole image's size and CRC; and
// one that declares more than any image comes to. Neither is extracted, so neither passes.
TEST_F(CliInspectTest, AnImageCutShortOrABombFailsTheCommand) {
    std::string image;
    // 64 records at 0x0000, 0x0010 and so on up to 0x03F0, 1024 image bytes in all.
    for (uint8_t i = 0; i < 64; ++i)
        image += HexData(static_cast<uint16_t>(i * 16), Pattern(16, i));
    image += kHexEnd;
    // 32 of the 64 records, at 45 characters each, are 1440; the whole text is 64 * 45 + 13 =
    // 2893. The asserts below hold these figures to the ones written out in the expected messages.
    const size_t half = 32 * HexData(0, Pattern(16, 0)).size();
    ASSERT_EQ(half, 1440u);
    ASSERT_EQ(image.size(), 2893u);
    struct Case {
        ForgedMember member;
        std::string why;
    };
    const Case cases[] = {
        {EarlyEndMember(kFrontPanelImage, image, half),
         "fp.hex: its data ends after 1440 of the 2893 bytes its header declares"},
        {DeclaredSizeMember(kFrontPanelImage, image, kMaxMemberBytes + 1),
         "fp.hex: declares 268435457 bytes, more than the 268435456 a member may hold"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = (root() / ("forged" + std::to_string(++n) + ".zip")).string();
        ASSERT_TRUE(WriteForgedZip(path, {c.member}));
        EXPECT_EQ(inspect(path), 1);
        // The report ends after the member list, with neither an images nor a units section. The
        // size shown is the one the header declares, not the number of bytes that came.
        EXPECT_EQ(out(), "bundle " + path + "\nmembers (1)\n  fp.hex  " +
                             std::to_string(c.member.declaredSize) + " bytes\n");
        EXPECT_EQ(err(), "qor-cli: " + path + ": Unable to Unzip File (" + c.why + ")\n");
        freshStreams();
    }
}

// A file that is no archive gets no report, not even the "bundle" line. For a path that doesn't
// exist only the status is checked.
TEST_F(CliInspectTest, NotABundle) {
    const std::string path = (root() / "notes.zip").string();
    writeFile(path, "just text\n");
    EXPECT_EQ(inspect(path), 1);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(err(), "qor-cli: " + path + ": Not a Valid Zip File\n");
    EXPECT_EQ(inspect((root() / "absent.zip").string()), 1);
}

// Through the command line: no unit is needed and the program's lock is not taken.
TEST_F(CliInspectTest, RunsFromTheCommandLineWhileAnotherCopyRuns) {
    // Held during the whole run, so a command that tried to take the lock would find it in use.
    SingleInstanceLock other;
    ASSERT_TRUE(other.acquire());
    const std::string path = bundle({{kFrontPanelImage, IntelImage()}});
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RunCli({"inspect", path}, clock, out, err), 0);
    EXPECT_THAT(readStream(out), HasSubstr("fp.hex"));
    EXPECT_EQ(readStream(err), "");
    // The command leaves no log in the working folder either.
    EXPECT_FALSE(fs::exists("debug.log"));
    std::fclose(out);
    std::fclose(err);
}

}  // namespace
