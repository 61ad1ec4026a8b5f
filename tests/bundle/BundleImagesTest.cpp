/*
 * Pins the tables that map a board type to its image file name, the bounds-checked lookup into
 * them, and the deletion of extracted images. The board and DSP tables are compared entry by entry
 * with names written out here. For the deletion, a folder is filled with both families' images and
 * one unrelated file, and what remains is compared with what the given hardware type should leave.
 */
#include <filesystem>

#include "BundleFixture.h"
#include "images/BundleImages.h"
#include "support/SessionState.h"

namespace fs = std::filesystem;

namespace {

TEST(BundleImagesTest, BoardImageNames) {
    // The position is the board type. Types 0, 31 and 32 have no image, and a shifted entry would
    // give a board another board's file.
    const std::vector<std::string> expected = {
        "",        "kq4.hex", "kq2.hex", "kq5.hex",  "wz1.hex", "tq1.hex", "xw1.hex",
        "hb1.hex", "zc1.hex", "zc2.hex", "zc3.hex",  "zc4.hex", "zc5.hex", "jy2.hex",
        "jy1.hex", "kq6.hex", "jy4.hex", "tq2.hex",  "hb2.hex", "xw2.hex", "wz2.hex",
        "kq7.hex", "kq8.hex", "kq9.hex", "kq10.hex", "tq3.hex", "zc6.hex", "zc7.hex",
        "zc8.hex", "jy5.hex", "jy6.hex", "",         ""};
    // Must hold before the loop, which would otherwise index past the end of a shorter table.
    ASSERT_EQ(BoardImageNames.size(), 33u);
    for (size_t type = 0; type < expected.size(); ++type)
        EXPECT_EQ(BoardImageNames[type], expected[type]) << type;
}

TEST(BundleImagesTest, DspAndConverterImageNames) {
    ASSERT_EQ(DspImageNames.size(), 33u);
    for (int type = 0; type < 33; ++type) {
        // Types 3 and 15 share one DSP image although their board images differ, kq5.hex and
        // kq6.hex.
        const std::string expected = type == 3 || type == 15 ? "dsp_kq5.hex"
                                     : type == 13            ? "dsp_jy2.hex"
                                     : type == 16            ? "dsp_jy4.hex"
                                                             : "";
        EXPECT_EQ(DspImageNames[type], expected) << type;
    }
    EXPECT_STREQ(Xav9BoardImageNames[0], "");
    EXPECT_STREQ(Xav9BoardImageNames[1], "qx1.hex");
    EXPECT_STREQ(kFrontPanelImage, "fp.hex");
    EXPECT_STREQ(kXav9FrontPanelImage, "xav9fp.hex");
    EXPECT_STREQ(kXav9CodeImage, "xav9code.hex");
    EXPECT_STREQ(kXav9DataImage, "xav9data.hex");
}

TEST(BundleImagesTest, ALookupBeyondATableGivesNoName) {
    // 32 is the last valid position and holds an empty name; 33 is the first one outside. Both
    // give an empty string, so a caller cannot tell them apart.
    EXPECT_STREQ(BundleImageName(BoardImageNames, 32), "");
    EXPECT_STREQ(BundleImageName(BoardImageNames, 30), "jy6.hex");
    EXPECT_STREQ(BundleImageName(BoardImageNames, 33), "");
    EXPECT_STREQ(BundleImageName(BoardImageNames, 255), "");
    EXPECT_STREQ(BundleImageName(BoardImageNames, -1), "");
    EXPECT_STREQ(BundleImageName(DspImageNames, 15), "dsp_kq5.hex");
    EXPECT_STREQ(BundleImageName(Xav9BoardImageNames, 1), "qx1.hex");
    EXPECT_STREQ(BundleImageName(Xav9BoardImageNames, 2), "");
}

// Every image name of both families, and a file that belongs to neither.
const std::set<std::string> kHalvoraFiles = {
    "fp.hex",  "kq4.hex", "kq2.hex", "kq5.hex",     "wz1.hex",     "tq1.hex",    "xw1.hex",
    "hb1.hex", "zc1.hex", "zc2.hex", "zc3.hex",     "zc4.hex",     "zc5.hex",    "jy2.hex",
    "jy1.hex", "kq6.hex", "jy4.hex", "tq2.hex",     "hb2.hex",     "xw2.hex",    "wz2.hex",
    "kq7.hex", "kq8.hex", "kq9.hex", "kq10.hex",    "tq3.hex",     "zc6.hex",    "zc7.hex",
    "zc8.hex", "jy5.hex", "jy6.hex", "dsp_kq5.hex", "dsp_jy2.hex", "dsp_jy4.hex"};
// Both sets are written out, not taken from the tables, so a name lost from a table leaves its
// file behind and fails the deletion test.
const std::set<std::string> kXav9Files = {"xav9fp.hex", "xav9code.hex", "xav9data.hex", "qx1.hex"};

TEST_F(BundleTest, DeleteBundleImagesRemovesTheImagesOfTheConnectedFamily) {
    struct Case {
        uint8_t hwType;
        bool halvoraGone;
        bool xav9Gone;
    };
    // The three HW_BOOT types and HW_NONE delete nothing, even though the folder holds both
    // families.
    const Case cases[] = {
        {HW_HV, true, false},         {HW_HV_HDMI, true, false},     {HW_XAV9, false, true},
        {HW_BOOT_HVII, false, false}, {HW_BOOT_HVIII, false, false}, {HW_BOOT_XAV9, false, false},
        {HW_NONE, false, false},
    };
    for (const Case& c : cases) {
        // The int makes the trace print a number; a uint8_t would print as a character.
        SCOPED_TRACE(int{c.hwType});
        const std::string folder = (tmpDir() / std::to_string(c.hwType)).string() + "/";
        fs::create_directories(folder);
        std::set<std::string> all = {"other.hex"};
        all.insert(kHalvoraFiles.begin(), kHalvoraFiles.end());
        all.insert(kXav9Files.begin(), kXav9Files.end());
        for (const std::string& name : all)
            writeFile(folder + name, name);

        DeleteBundleImages(folder, c.hwType);

        std::set<std::string> left = {"other.hex"};
        if (!c.halvoraGone)
            left.insert(kHalvoraFiles.begin(), kHalvoraFiles.end());
        if (!c.xav9Gone)
            left.insert(kXav9Files.begin(), kXav9Files.end());
        EXPECT_EQ(filesBelow(folder), left);
    }
}

TEST_F(BundleTest, DeleteBundleImagesPassesOverMissingFilesAndRemovesLinksNotTheirTargets) {
    const std::string folder = tmpDir().string() + "/";
    writeFile(root() / "target.hex", "keep");
    // Deleting must remove the link itself and leave the file it points to. The family's other
    // images are absent, which must not stop the run before kq4.hex is gone.
    fs::create_symlink(root() / "target.hex", folder + "fp.hex");
    writeFile(folder + "kq4.hex", "image");
    DeleteBundleImages(folder, HW_HV);
    EXPECT_EQ(filesBelow(folder), std::set<std::string>{});
    EXPECT_EQ(readFile(root() / "target.hex"), "keep");
}

}  // namespace
