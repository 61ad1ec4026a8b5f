#pragma once
#include <cstdint>
#include <map>
#include <string>

// Image files written and read back by srec_cat (Debian package srecord): a real tool whose
// idea of what an image holds the readers and the transfer engine are measured against.

// Image contents: address to byte; addresses missing from the map are holes.
using SrecCatMemory = std::map<uint32_t, uint8_t>;

enum class SrecCatFormat {
    IntelHex16,      // Intel HEX with 16-bit addresses only
    IntelHexLinear,  // Intel HEX with extended linear address records
    SRecord16,       // S1 records
    SRecord24,       // S2 records
    SRecord32,       // S3 records
};

bool IsSRecord(SrecCatFormat format);

// The tool's path on PATH, or "" when it is not installed.
std::string FindSrecCat();

// Lets the tool put the image together from one binary file per run of bytes (written into
// the working folder) and write it to file, with records of recordLength data bytes at most
// (fewer in S-records, whose count byte also covers the address and the checksum). Record
// lengths that are multiples of 32 get CR LF line ends, the others LF, so that both kinds
// are read. A failure of the tool fails the test.
void WriteSrecCatImage(const std::string& tool, const SrecCatMemory& memory, SrecCatFormat format,
                       uint32_t recordLength, const std::string& file);

// What the tool says the image file holds.
SrecCatMemory SrecCatReading(const std::string& tool, const std::string& file, bool sRecords);
