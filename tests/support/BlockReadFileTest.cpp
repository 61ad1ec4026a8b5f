// Opening a file to read it: only a regular file of the size given, never waiting on it.
#include "support/BlockReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "harness/TestProcess.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(BlockReadFile& file) {
    std::string bytes;
    for (int byte = file.nextByte(); byte >= 0; byte = file.nextByte())
        bytes += static_cast<char>(byte);
    return bytes;
}

}  // namespace

class BlockReadFileTest : public QorTest {};

TEST_F(BlockReadFileTest, OnlyARegularFileWithinTheBoundOpens) {
    ::alarm(60);  // an open that waits for a writer ends the test instead of hanging it
    ASSERT_EQ(::mkfifo("pipe", 0644), 0);
    fs::create_directory("folder");
    writeFile("ten", "0123456789");
    struct Case {
        const char* path;
        uint64_t bound;
        int error;
        const char* refusal;
    };
    const Case cases[] = {
        {"pipe", BlockReadFile::kNoLimit, EINVAL, "it is a named pipe, not a regular file"},
        {"/dev/zero", BlockReadFile::kNoLimit, EINVAL,
         "it is a character device, not a regular file"},
        {"folder", BlockReadFile::kNoLimit, EISDIR, "it is a folder, not a file"},
        {"ten", 9, EFBIG, "it is 10 bytes long, more than such a file can be (at most 9)"},
        {"missing", BlockReadFile::kNoLimit, ENOENT, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int error = 0;
        std::string refusal;
        BlockReadFile file = BlockReadFile::open(c.path, error, c.bound, &refusal);
        EXPECT_FALSE(file.valid());
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(refusal, c.refusal);
    }
    int error = 0;
    BlockReadFile file = BlockReadFile::open("ten", error, 10);
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(readAll(file), "0123456789");
    EXPECT_EQ(file.readError(), 0);
    ::alarm(0);
}

// A file that grows past the bound while it is read is not taken for a whole file.
TEST_F(BlockReadFileTest, FileGrowingPastTheBoundWhileReadEndsWithAnError) {
    writeFile("growing", "0123456789");
    int error = 0;
    BlockReadFile file = BlockReadFile::open("growing", error, 12);
    ASSERT_TRUE(file.valid());
    writeFile("growing", "0123456789abcdef");  // the same file, now longer
    readAll(file);
    EXPECT_EQ(file.readError(), EFBIG);
}
