/*
 * Makes archives with minizip's writer or the zip tool, and supplies the file listing and
 * repeatable data with which tests fill and check them.
 */
#include "BundleFixture.h"

#include <zip.h>

#include <cstdlib>

namespace fs = std::filesystem;

void BundleTest::SetUp() {
    QorTest::SetUp();
    fs::create_directories(bundleDir());
    fs::create_directories(sourceDir());
}

std::string BundleTest::writeRawBundle(const std::string& name,
                                       const std::vector<RawMember>& members) {
    const std::string path = (bundleDir() / name).string();
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    if (zip == nullptr)
        return path;
    for (const RawMember& member : members) {
        zip_fileinfo info{};
        // The high half 0x5021 packs year 40 after 1980, month 1 and day 1; the low half 0x6000 is
        // hour 12.
        info.dosDate = member.dosDate != 0 ? member.dosDate : 0x50216000u;
        EXPECT_EQ(
            zipOpenNewFileInZip(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                member.deflated ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION),
            ZIP_OK);
        EXPECT_EQ(zipWriteInFileInZip(zip, member.content.data(),
                                      static_cast<unsigned>(member.content.size())),
                  ZIP_OK);
        EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
    return path;
}

bool BundleTest::runZip(const std::string& arguments) {
    // The arguments go to the shell as they are, so a caller can add a pipe but must quote its own
    // paths.
    const std::string command = "cd '" + sourceDir().string() + "' && zip -q " + arguments;
    return std::system(command.c_str()) == 0;
}

std::set<std::string> filesBelow(const fs::path& top) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        // is_directory follows links, so a link to a folder is let in by is_symlink.
        if (!entry.is_directory() || entry.is_symlink())
            files.insert(fs::relative(entry.path(), top).string());
    }
    return files;
}

std::string noisyBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps at 32 bits, so the same seed gives the same bytes; a top byte
        // of 37 gives 37 % 16 = 5, the letter F.
        state = state * 1664525u + 1013904223u;
        // A small alphabet keeps it compressible, the generator keeps it from repeating.
        c = static_cast<char>('A' + (state >> 24) % 16);
    }
    return bytes;
}
