#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Zip archives whose directory says what a test wants it to say about a member's data, to
// show what the extractor makes of a stream that ends early, runs on past its size or has
// the wrong CRC. minizip's writer takes the member's data as given (raw) and records the
// size and CRC the test declares, in the local header and the central directory alike.
struct ForgedMember {
    std::string name;
    std::string data;  // the member's bytes as the archive holds them (raw deflate or stored)
    bool deflated = true;
    uint64_t declaredSize = 0;  // the uncompressed size the headers give
    uint32_t declaredCrc = 0;
};

uint32_t Crc32(const std::string& bytes);
// A whole raw deflate stream (no zlib wrapper, as a zip member holds it) of `bytes`.
std::string RawDeflate(const std::string& bytes);

// The member as an honest writer stores it.
ForgedMember SoundMember(const std::string& name, const std::string& content);
// A deflated member whose stream is whole but ends after the first `kept` bytes of
// `content`, while its headers give the size and CRC of all of `content`.
ForgedMember EarlyEndMember(const std::string& name, const std::string& content, size_t kept);
// A member whose headers declare `declaredSize` bytes (with the CRC of `content`, whose
// real size may differ).
ForgedMember DeclaredSizeMember(const std::string& name, const std::string& content,
                                uint64_t declaredSize);

// Writes the members, in order, into a new archive at `path`; false when the writer fails.
bool WriteForgedZip(const std::string& path, const std::vector<ForgedMember>& members);
