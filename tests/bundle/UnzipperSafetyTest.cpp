#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "BundleFixture.h"
#include "images/Unzipper.h"

namespace fs = std::filesystem;

namespace {

// Member names that could reach outside the extraction folder, or name no file.
struct NameCase {
    const char* member;
    bool dropPaths;
    bool extracted;                 // the result of the extraction
    std::set<std::string> written;  // files below tmpDir() afterwards
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << '"' << c.member << (c.dropPaths ? "\" dropping paths" : "\" keeping paths");
}

class MemberNameTest : public BundleTest, public ::testing::WithParamInterface<NameCase> {};

// The folder sits three levels below tmpDir(), so a name climbing out of it lands where the
// check sees it. A second member follows, to show whether the walk went on.
TEST_P(MemberNameTest, NothingIsWrittenOutsideTheFolder) {
    const NameCase& c = GetParam();
    const std::string bundle =
        writeRawBundle("names.zip", {{c.member, "payload"}, {"after.hex", "after"}});
    const std::string out = (tmpDir() / "a" / "b" / "out").string() + "/";
    CUnzipper unzipper;
    EXPECT_EQ(unzipper.ExtractArchive(bundle, out, c.dropPaths), c.extracted);
    EXPECT_EQ(filesBelow(tmpDir()), c.written);
    for (const std::string& file : c.written) {
        if (file != "a/b/out/after.hex") {
            EXPECT_EQ(readFile(tmpDir() / file), "payload") << file;
        }
    }
}

const std::string kAfter = "a/b/out/after.hex";

INSTANTIATE_TEST_SUITE_P(
    Bundle, MemberNameTest,
    ::testing::Values(
        // Dropping paths keeps the last part only.
        NameCase{"../../../evil.hex", true, true, {"a/b/out/evil.hex", kAfter}},
        NameCase{"/abs/evil.hex", true, true, {"a/b/out/evil.hex", kAfter}},
        NameCase{"..\\..\\..\\evil.hex", true, true, {"a/b/out/evil.hex", kAfter}},
        NameCase{"boards\\kq4.hex", true, true, {"a/b/out/kq4.hex", kAfter}},
        // Keeping paths refuses a name that climbs out or starts at the root.
        NameCase{"../../../evil.hex", false, false, {}},
        NameCase{"x/../../../../evil.hex", false, false, {}},
        NameCase{"..\\..\\..\\evil.hex", false, false, {}},
        NameCase{"/abs/evil.hex", false, false, {}}, NameCase{"\\abs\\evil.hex", false, false, {}},
        // ... and keeps harmless parts.
        NameCase{"boards\\kq4.hex", false, true, {"a/b/out/boards/kq4.hex", kAfter}},
        NameCase{"./x//./kq4.hex", false, true, {"a/b/out/x/kq4.hex", kAfter}},
        NameCase{"x..y/..kq4.hex", false, true, {"a/b/out/x..y/..kq4.hex", kAfter}},
        // A last part that names no file is passed over like a folder entry, either way.
        NameCase{"boards/", true, true, {kAfter}}, NameCase{"boards\\", false, true, {kAfter}},
        NameCase{"a/..", true, true, {kAfter}}, NameCase{"..", false, true, {kAfter}},
        NameCase{"a/.", false, true, {kAfter}}, NameCase{".", true, true, {kAfter}}));

// A NUL inside a stored name: the system would see a shorter name than the archive holds.
TEST_F(BundleTest, ANameWithANulIsRefused) {
    const std::string bundle = writeRawBundle("nul.zip", {{"fpXhex", "payload", false}});
    std::string bytes = readFile(bundle);
    for (size_t at = bytes.find("fpXhex"); at != std::string::npos; at = bytes.find("fpXhex", at)) {
        bytes[at + 2] = '\0';
    }
    writeFile(bundle, bytes);
    const std::string out = tmpDir().string() + "/";
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.OpenArchive(bundle));
    ASSERT_TRUE(unzipper.FirstMember());
    UnzipMemberInfo info;
    ASSERT_TRUE(unzipper.MemberInfo(info));
    EXPECT_EQ(info.name, std::string("fp\0hex", 6));
    EXPECT_FALSE(unzipper.ExtractMember(out, true));
    EXPECT_EQ(filesBelow(tmpDir()), std::set<std::string>{});
}

TEST_F(BundleTest, ALongNameIsReadWhole) {
    const std::string name = std::string(300, 'd') + "/" + std::string(200, 'f') + ".hex";
    const std::string bundle = writeRawBundle("long.zip", {{name, "payload"}});
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.OpenArchive(bundle));
    ASSERT_TRUE(unzipper.FirstMember());
    UnzipMemberInfo info;
    ASSERT_TRUE(unzipper.MemberInfo(info));
    EXPECT_EQ(info.name, name);
    ASSERT_TRUE(unzipper.ExtractMember(tmpDir().string() + "/", true));
    EXPECT_EQ(readFile(tmpDir() / (std::string(200, 'f') + ".hex")), "payload");
}

// Nothing is created or written through a link, whatever the folder already holds.
TEST_F(BundleTest, LinksInTheFolderAreNeverFollowed) {
    const fs::path outside = root() / "outside";
    fs::create_directories(outside);
    writeFile(outside / "fp.hex", "keep");
    const std::string out = tmpDir().string() + "/";
    fs::create_symlink(outside / "fp.hex", out + "fp.hex");
    fs::create_symlink(outside / "absent.hex", out + "kq4.hex");  // a dangling link
    fs::create_directory_symlink(outside, out + "boards");
    const std::string bundle = writeRawBundle(
        "links.zip", {{"fp.hex", "new"}, {"kq4.hex", "new"}, {"boards/kq5.hex", "new"}});

    struct Case {
        int member;  // position in the archive
        bool dropPaths;
    };
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, false}}) {
        CUnzipper unzipper;
        ASSERT_TRUE(unzipper.OpenArchive(bundle));
        ASSERT_TRUE(unzipper.FirstMember());
        for (int i = 0; i < c.member; ++i)
            ASSERT_TRUE(unzipper.NextMember());
        EXPECT_FALSE(unzipper.ExtractMember(out, c.dropPaths)) << c.member;
    }
    EXPECT_EQ(filesBelow(outside), std::set<std::string>{"fp.hex"});
    EXPECT_EQ(readFile(outside / "fp.hex"), "keep");
    EXPECT_TRUE(fs::is_symlink(out + "fp.hex"));
}

TEST_F(BundleTest, SomethingOtherThanAFileInTheWayIsRefusedWithoutWaiting) {
    const std::string out = tmpDir().string() + "/";
    ASSERT_EQ(mkfifo((out + "fp.hex").c_str(), 0600), 0);
    fs::create_directory(out + "kq4.hex");
    const std::string bundle =
        writeRawBundle("fifo.zip", {{"fp.hex", "new"}, {"boards/kq4.hex", "new"}});
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.OpenArchive(bundle));
    ASSERT_TRUE(unzipper.FirstMember());
    EXPECT_FALSE(unzipper.ExtractMember(out, true));
    ASSERT_TRUE(unzipper.NextMember());
    EXPECT_FALSE(unzipper.ExtractMember(out, true));
}

// Files that are no bundle, or no file at all.
TEST_F(BundleTest, WhatIsNoArchiveIsNotOpened) {
    writeFile(root() / "fp.hex", ":00000001FF\r\n");
    writeFile(root() / "empty.zip", "");
    const std::string out = tmpDir().string() + "/";
    for (const fs::path& path :
         {root() / "fp.hex", root() / "empty.zip", root() / "missing.zip", root()}) {
        CUnzipper unzipper;
        EXPECT_FALSE(unzipper.OpenArchive(path.string())) << path;
        EXPECT_FALSE(unzipper.isOpen());
        EXPECT_FALSE(unzipper.ExtractArchive(path.string(), out, true)) << path;
        EXPECT_FALSE(unzipper.CloseArchive());
    }
    EXPECT_EQ(filesBelow(tmpDir()), std::set<std::string>{});
}

TEST_F(BundleTest, AnArchiveWithoutMembersDoesNotExtract) {
    const std::string bare = writeRawBundle("none.zip", {});
    // minizip does not find a directory that starts the file, so a preamble (as a
    // self-extracting archive has) is needed to see the empty archive open.
    const std::string prefixed = (bundleDir() / "prefixed.zip").string();
    writeFile(prefixed, "preamble" + readFile(bare));
    const std::string out = tmpDir().string() + "/";
    CUnzipper unzipper;
    EXPECT_FALSE(unzipper.ExtractArchive(bare, out, true));
    ASSERT_TRUE(unzipper.OpenArchive(prefixed));
    EXPECT_EQ(unzipper.MemberCount(), 0u);
    EXPECT_FALSE(unzipper.FirstMember());
    EXPECT_FALSE(unzipper.ExtractArchive(prefixed, out, true));
    EXPECT_TRUE(unzipper.CloseArchive());
    EXPECT_EQ(filesBelow(tmpDir()), std::set<std::string>{});
}

TEST_F(BundleTest, NoArchiveOpenMeansNothingToDo) {
    CUnzipper unzipper;
    UnzipMemberInfo info;
    const std::string out = tmpDir().string() + "/";
    EXPECT_FALSE(unzipper.CloseArchive());
    EXPECT_FALSE(unzipper.ExtractAll(out, true));
    EXPECT_FALSE(unzipper.ExtractMember(out, true));
    EXPECT_EQ(unzipper.MemberCount(), 0u);
    EXPECT_FALSE(unzipper.FirstMember());
    EXPECT_FALSE(unzipper.NextMember());
    EXPECT_FALSE(unzipper.MemberInfo(info));
}

TEST_F(BundleTest, AFolderThatCannotBeMadeFailsTheExtraction) {
    writeFile(root() / "file", "x");
    const std::string bundle = writeRawBundle("ok.zip", {{"fp.hex", "image"}});
    CUnzipper unzipper;
    EXPECT_FALSE(unzipper.ExtractArchive(bundle, (root() / "file" / "out").string(), true));
}

// Damaged member data: the bytes of one member are changed inside the archive. The member
// is reported as failed and no file of it is left; members before it stay.
TEST_F(BundleTest, DamagedDataFailsAndLeavesNoFileOfTheMember) {
    const std::string good = "good image";
    for (bool deflated : {false, true}) {
        SCOPED_TRACE(deflated ? "deflated" : "stored");
        const std::string image = noisyBytes(30'000, 4);
        const std::string bundle = writeRawBundle(
            "damaged.zip", {{"kq4.hex", good, deflated}, {"fp.hex", image, deflated}});
        std::string bytes = readFile(bundle);
        // The second local header: its data starts 30 bytes plus the name after it.
        const size_t header = bytes.find(std::string("PK\3\4"), 4);
        ASSERT_NE(header, std::string::npos);
        const size_t data = header + 30 + 6;
        bytes[data + 1000] = static_cast<char>(bytes[data + 1000] ^ 0x01);
        writeFile(bundle, bytes);

        const std::string out = (tmpDir() / (deflated ? "d" : "s")).string() + "/";
        CUnzipper unzipper;
        EXPECT_FALSE(unzipper.ExtractArchive(bundle, out, true));
        EXPECT_EQ(filesBelow(out), std::set<std::string>{"kq4.hex"});
        EXPECT_EQ(readFile(out + "kq4.hex"), good);
    }
}

// A full disk, as the file size limit makes it: the write comes up short.
TEST_F(BundleTest, AShortWriteFailsAndLeavesNoFileOfTheMember) {
    const std::string bundle = writeRawBundle("big.zip", {{"fp.hex", noisyBytes(60'000, 5), true}});
    const std::string out = tmpDir().string() + "/";
    writeFile(out + "fp.hex", "from an earlier run");
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 25'000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    CUnzipper unzipper;
    const bool extracted = unzipper.ExtractArchive(bundle, out, true);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_FALSE(extracted);
    EXPECT_FALSE(fs::exists(fs::symlink_status(out + "fp.hex")));
}

}  // namespace
