/*
 * Drives the srec_cat command line tool through the shell to write and read back image files.
 * Writing splits the memory map into contiguous runs, stores each as a binary file and lets the
 * tool join them at their offsets. Reading parses the tool's memory dump back into a map. Both go
 * through one helper that turns a failed command into a test failure.
 */
#include "harness/SrecCat.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "harness/TestProcess.h"

namespace {

// The longest count an S-record can carry.
constexpr uint32_t kSRecordMaxCount = 255;
constexpr uint32_t kSRecordChecksumBytes = 1;

// Keeps spaces and shell characters in a path literal; the text itself must hold no single quote.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Runs a shell command and returns its standard output; a failed command fails the test.
std::string Run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run: " << command;
        return output;
    }
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;)
        output.append(block, got);
    const int status = ::pclose(pipe);
    // A tool killed by a signal has no exit status, so WIFEXITED is tested first. The output
    // gathered so far is returned even after a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed: " << command;
    return output;
}

// The tool's output options for the format, and the bytes of address an S-record carries.
std::string OutputOptions(SrecCatFormat format, uint32_t& addressBytes) {
    // Stays 0 for Intel HEX, which tells the caller that no S-record count limit applies.
    addressBytes = 0;
    switch (format) {
        case SrecCatFormat::IntelHex16:
            return "-Intel -address-length=2";
        case SrecCatFormat::IntelHexLinear:
            return "-Intel";
        case SrecCatFormat::SRecord16:
            addressBytes = 2;
            break;
        case SrecCatFormat::SRecord24:
            addressBytes = 3;
            break;
        case SrecCatFormat::SRecord32:
            addressBytes = 4;
            break;
    }
    return "-Motorola -address-length=" + std::to_string(addressBytes);
}

}  // namespace

bool IsSRecord(SrecCatFormat format) {
    return format != SrecCatFormat::IntelHex16 && format != SrecCatFormat::IntelHexLinear;
}

std::string FindSrecCat() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty entry in PATH means the current folder.
        const std::string candidate = (dir.empty() ? "." : dir) + "/srec_cat";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

void WriteSrecCatImage(const std::string& tool, const SrecCatMemory& memory, SrecCatFormat format,
                       uint32_t recordLength, const std::string& file) {
    std::string inputs;
    int runs = 0;
    for (auto it = memory.begin(); it != memory.end();) {
        const uint32_t start = it->first;
        std::string bytes;
        // A run ends at the first missing address: bytes at 0x100, 0x101 and 0x200 give run0.bin
        // with offset 256 and run1.bin with offset 512, so the hole is never filled.
        for (uint32_t next = start; it != memory.end() && it->first == next; ++it, ++next)
            bytes += static_cast<char>(it->second);
        const std::string name = "run" + std::to_string(runs++) + ".bin";
        writeFile(name, bytes);
        inputs += " " + name + " -binary -offset " + std::to_string(start);
    }
    uint32_t addressBytes = 0;
    const std::string output = OutputOptions(format, addressBytes);
    uint32_t blockSize = recordLength;
    // With four address bytes, 255 - 4 - 1 leaves 250 data bytes, so a recordLength of 255 becomes
    // 250 while 32 stays 32.
    if (addressBytes != 0)
        blockSize = std::min(blockSize, kSRecordMaxCount - addressBytes - kSRecordChecksumBytes);
    const std::string termination = recordLength % 32 == 0 ? "crlf" : "nl";
    Run(Quoted(tool) + inputs + " -o " + Quoted(file) + " " + output +
        " -obs=" + std::to_string(blockSize) + " -line-termination=" + termination);
}

SrecCatMemory SrecCatReading(const std::string& tool, const std::string& file, bool sRecords) {
    // The tool's byte-wide memory dump: "@address" starts a run, then one byte per word.
    const std::string dump = Run(Quoted(tool) + " " + Quoted(file) +
                                 (sRecords ? " -Motorola" : " -Intel") + " -o - -vmem 8");
    SrecCatMemory memory;
    std::istringstream words(dump);
    uint32_t address = 0;
    for (std::string word; words >> word;) {
        if (word == "/*") {
            std::getline(words, word);  // the tool's comment line
        } else if (word[0] == '@') {
            // The address holds until the next "@": "@0100 01 02" gives 0x100 the byte 1 and 0x101
            // the byte 2.
            address = static_cast<uint32_t>(std::stoul(word.substr(1), nullptr, 16));
        } else {
            memory[address++] = static_cast<uint8_t>(std::stoul(word, nullptr, 16));
        }
    }
    return memory;
}
