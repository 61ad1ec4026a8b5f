#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "BundleFixture.h"
#include "harness/ForgedZip.h"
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
    EXPECT_EQ(unzipper.failure(), "fp.hex: it cannot be written (File too large)");
    EXPECT_FALSE(fs::exists(fs::symlink_status(out + "fp.hex")));
}

// A member whose data does not end where its headers say, or does not give their CRC, is not
// extracted: the walk stops at it, no file of it stays (not even the one an earlier run left
// under its name), and the member before it stays.
TEST_F(BundleTest, AMemberIsExtractedOnlyWhenItsDataEndsAtItsSizeWithItsCrc) {
    const std::string content = noisyBytes(50'000, 6);
    const std::string head = content.substr(0, 1000);
    const std::string deflated = RawDeflate(content);
    const std::string runsOn = "fp.hex: its data runs on past the 1000 bytes its header declares";
    struct Case {
        const char* what;
        ForgedMember member;
        std::string why;  // as failure() gives it
    };
    const Case cases[] = {
        {"a deflate stream that ends half-way", EarlyEndMember("fp.hex", content, 25'000),
         "fp.hex: its data ends after 25000 of the 50000 bytes its header declares"},
        {"a deflate stream one byte short", EarlyEndMember("fp.hex", content, 49'999),
         "fp.hex: its data ends after 49999 of the 50000 bytes its header declares"},
        {"an empty deflate stream", EarlyEndMember("fp.hex", content, 0),
         "fp.hex: its data ends after 0 of the 50000 bytes its header declares"},
        {"deflated data cut short",
         {"fp.hex", deflated.substr(0, deflated.size() / 2), true, 50'000, Crc32(content)},
         "fp.hex: its data is damaged or cut short"},
        {"a wrong CRC",
         {"fp.hex", deflated, true, 50'000, Crc32(content) ^ 1},
         "fp.hex: its CRC does not match its header"},
        {"more deflated data than declared", {"fp.hex", deflated, true, 1000, Crc32(head)}, runsOn},
        {"more stored data than declared", {"fp.hex", content, false, 1000, Crc32(head)}, runsOn},
        {"less stored data than declared",
         {"fp.hex", head, false, 50'000, Crc32(content)},
         "fp.hex: its data ends after 1000 of the 50000 bytes its header declares"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bundle =
            (bundleDir() / ("forged" + std::to_string(++n) + ".zip")).string();
        ASSERT_TRUE(WriteForgedZip(
            bundle, {SoundMember("kq4.hex", "good"), c.member, SoundMember("kq5.hex", "after")}));
        const std::string out = (tmpDir() / std::to_string(n)).string() + "/";
        fs::create_directories(out);
        writeFile(out + "fp.hex", "from an earlier run");
        CUnzipper unzipper;
        EXPECT_FALSE(unzipper.ExtractArchive(bundle, out, true));
        EXPECT_EQ(unzipper.failure(), c.why);
        EXPECT_EQ(filesBelow(out), std::set<std::string>{"kq4.hex"});
    }
    // The same archive with the member as it should be extracts whole; so does a member
    // whose few bytes of data inflate to several buffers, the last ones after all of its
    // data was read.
    const std::string zeros(3 * kUnzipBufferSize + 5, '\0');
    const std::string bundle = (bundleDir() / "sound.zip").string();
    ASSERT_TRUE(
        WriteForgedZip(bundle, {SoundMember("kq4.hex", "good"), SoundMember("fp.hex", content),
                                SoundMember("kq5.hex", "after"), SoundMember("zeros.hex", zeros)}));
    const std::string out = (tmpDir() / "sound").string() + "/";
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.ExtractArchive(bundle, out, true));
    EXPECT_EQ(unzipper.failure(), "");
    EXPECT_EQ(readFile(out + "fp.hex"), content);
    EXPECT_EQ(readFile(out + "kq5.hex"), "after");
    EXPECT_EQ(readFile(out + "zeros.hex"), zeros);
}

// What the zip tool writes when it cannot seek back (sizes and CRC in a data descriptor after
// the data) and with zip64 fields: the directory's sizes and CRC are the ones checked.
TEST_F(BundleTest, DataDescriptorsAndZip64AreExtracted) {
    const std::string content = noisyBytes(30'000, 7);
    writeFile(sourceDir() / "fp.hex", content);
    const std::string streamed = (bundleDir() / "streamed.zip").string();
    const std::string zip64 = (bundleDir() / "zip64.zip").string();
    const std::string storedZip64 = (bundleDir() / "stored-zip64.zip").string();
    ASSERT_TRUE(runZip("- fp.hex | cat > '" + streamed + "'"));
    ASSERT_TRUE(runZip("-fz '" + zip64 + "' fp.hex"));
    ASSERT_TRUE(runZip("-0 -fz '" + storedZip64 + "' fp.hex"));
    for (const std::string& bundle : {streamed, zip64, storedZip64}) {
        SCOPED_TRACE(bundle);
        CUnzipper unzipper;
        ASSERT_TRUE(unzipper.OpenArchive(bundle));
        ASSERT_TRUE(unzipper.FirstMember());
        UnzipMemberInfo info;
        ASSERT_TRUE(unzipper.MemberInfo(info));
        EXPECT_EQ(info.flag & 0x08, bundle == streamed ? 0x08u : 0u);
        // The zip tool puts the size in the zip64 field only, 0xFFFFFFFF standing for it.
        EXPECT_EQ(info.uncompressed_size, content.size());
        const std::string out = tmpDir().string() + "/";
        ASSERT_TRUE(unzipper.ExtractArchive(bundle, out, true));
        EXPECT_EQ(readFile(out + "fp.hex"), content);
    }
}

// A bundle that declares more than any bundle of this system holds is refused before a
// single member is written, however small the archive itself is.
TEST_F(BundleTest, ABundlePastALimitIsRefusedBeforeAnythingIsWritten) {
    const std::string small = "a small image";
    std::vector<ForgedMember> tooMany;  // with the first member, one past the count
    for (uint32_t i = 0; i < kMaxBundleMembers; ++i)
        tooMany.push_back(SoundMember("m" + std::to_string(i) + ".hex", "x"));
    struct Case {
        const char* what;
        std::vector<ForgedMember> members;  // after a sound first member
        std::string why;
    };
    const Case cases[] = {
        {"a member declaring one byte past the member limit",
         {DeclaredSizeMember("fp.hex", small, kMaxMemberBytes + 1)},
         "fp.hex: declares 268435457 bytes, more than the 268435456 a member may hold"},
        {"a member declaring 5 GiB in zip64 fields",
         {DeclaredSizeMember("fp.hex", small, 5ull << 30)},
         "fp.hex: declares 5368709120 bytes, more than the 268435456 a member may hold"},
        {"members adding up to one byte past the bundle limit",
         {DeclaredSizeMember("fp.hex", small, kMaxMemberBytes),
          DeclaredSizeMember("kq5.hex", small, kMaxBundleBytes - kMaxMemberBytes - 3)},
         "the members declare more than 536870912 bytes together, the most a bundle may hold"},
        {"one member past the member count", tooMany,
         "more than 1024 members, the most a bundle may hold"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ForgedMember> members = {SoundMember("kq4.hex", "good")};
        members.insert(members.end(), c.members.begin(), c.members.end());
        const std::string bundle = (bundleDir() / ("big" + std::to_string(++n) + ".zip")).string();
        ASSERT_TRUE(WriteForgedZip(bundle, members));
        CUnzipper unzipper;
        EXPECT_FALSE(unzipper.ExtractArchive(bundle, (tmpDir() / "out").string() + "/", true));
        EXPECT_EQ(unzipper.failure(), c.why);
        EXPECT_EQ(filesBelow(tmpDir()), std::set<std::string>{});
    }
    // At the member count the members are written.
    const std::string bundle = (bundleDir() / "many.zip").string();
    ASSERT_TRUE(WriteForgedZip(bundle, tooMany));
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.ExtractArchive(bundle, (tmpDir() / "out").string() + "/", true));
    EXPECT_EQ(filesBelow(tmpDir() / "out").size(), kMaxBundleMembers);
}

// A bomb whose header tells the truth about its size is refused above; one that declares a
// small size and inflates far past it stops there, with nothing of it left.
TEST_F(BundleTest, AMemberInflatingPastItsDeclaredSizeIsCutOff) {
    const std::string zeros(16 * 1024 * 1024, '\0');
    const std::string head = zeros.substr(0, 4096);
    const std::string bundle = (bundleDir() / "bomb.zip").string();
    ASSERT_TRUE(
        WriteForgedZip(bundle, {{"fp.hex", RawDeflate(zeros), true, head.size(), Crc32(head)}}));
    EXPECT_LT(fs::file_size(bundle), 100'000u);
    const std::string out = tmpDir().string() + "/";
    CUnzipper unzipper;
    EXPECT_FALSE(unzipper.ExtractArchive(bundle, out, true));
    EXPECT_EQ(unzipper.failure(),
              "fp.hex: its data runs on past the 4096 bytes its header declares");
    EXPECT_EQ(filesBelow(tmpDir()), std::set<std::string>{});
}

}  // namespace
