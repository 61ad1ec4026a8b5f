#pragma once
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "harness/TestProcess.h"

// One member of a bundle written with minizip's own writer, which keeps every name exactly
// as given (the zip tool tidies names such as "../x" away).
struct RawMember {
    std::string name;
    std::string content;
    bool deflated = true;
    uint32_t dosDate = 0;  // 0: 1 January 2020, 12:00:00
};

// Gives each test a bundle folder and the means to make bundles.
class BundleTest : public QorTest {
  protected:
    void SetUp() override;

    // Where bundles are made: beside, not inside, the extraction folders.
    std::filesystem::path bundleDir() const { return root() / "bundles"; }
    // Where the zip tool finds the files it packs.
    std::filesystem::path sourceDir() const { return root() / "source"; }

    // Writes `members` into a new archive `name` in bundleDir() and returns its path.
    std::string writeRawBundle(const std::string& name, const std::vector<RawMember>& members);
    // Runs the zip tool in sourceDir() with `arguments` (archive path first) and returns
    // whether it succeeded.
    bool runZip(const std::string& arguments);
};

// Every regular file, link and other non-folder below `top`, as paths relative to it.
std::set<std::string> filesBelow(const std::filesystem::path& top);

// `size` bytes that do not repeat in any short period, so deflating them really works.
std::string noisyBytes(size_t size, uint32_t seed);
