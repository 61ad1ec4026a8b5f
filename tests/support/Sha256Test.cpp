/*
 * Checks SHA-256 hashing against known digests, then the hashing of files by path. Each message is
 * hashed in one call and again piece by piece, and both must give the same digest. The file test
 * expects a result for a small regular file and none for other kinds of path.
 */
#include "support/Sha256.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "harness/TestProcess.h"

namespace {

// The test vectors of FIPS 180-4's examples and NIST's SHA-256 short and long messages.
TEST(Sha256Test, StandardTestVectors) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmno"
         "pqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sha256Hex(c.message), c.digest) << c.message.size() << " bytes";
        // Fed in uneven pieces, across the 64-byte blocks.
        Sha256 pieces;
        // As 7 does not divide 64, the piece starting at byte 63 runs to byte 69, over the first
        // block's end. substr cuts the last piece short (one byte for the million), and the empty
        // message reaches finishHex without any update.
        for (size_t at = 0; at < c.message.size(); at += 7)
            pieces.update(std::string_view(c.message).substr(at, 7));
        EXPECT_EQ(pieces.finishHex(), c.digest) << c.message.size() << " bytes in pieces";
    }
}

class Sha256FileTest : public QorTest {};

TEST_F(Sha256FileTest, OnlyRegularFilesAreRead) {
    writeFile("abc", "abc");
    const auto digest = Sha256OfFile("abc");
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest->bytes, 3u);
    std::filesystem::create_directory("folder");
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    // The pipe has no writer, so a plain blocking open would hang here, and /dev/null would read
    // as an empty file.
    for (const char* path : {"missing", "folder", "pipe", "/dev/null"})
        EXPECT_FALSE(Sha256OfFile(path)) << path;
}

}  // namespace
