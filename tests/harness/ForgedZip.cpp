/*
 * Builds zip members whose recorded size and CRC need not agree with their data. The member
 * functions compress content, or part of it, through RawDeflate and set the declared values
 * separately. WriteForgedZip then hands both to minizip in raw mode, which stores the bytes as
 * they are, so data must already be in the form that deflated states.
 */
#include "harness/ForgedZip.h"

#include <zip.h>
#include <zlib.h>

uint32_t Crc32(const std::string& bytes) {
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
    return static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data, bytes.size()));
}

std::string RawDeflate(const std::string& bytes) {
    z_stream stream{};
    // The negative window size is what selects a raw stream.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return {};
    // The bound depends on the settings made by deflateInit2, and gives enough room for one
    // Z_FINISH call to end the stream.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // An empty result means failure: even empty input deflates to a few bytes.
    return status == Z_STREAM_END ? out : std::string();
}

ForgedMember SoundMember(const std::string& name, const std::string& content) {
    return {name, RawDeflate(content), true, content.size(), Crc32(content)};
}

ForgedMember EarlyEndMember(const std::string& name, const std::string& content, size_t kept) {
    // With 10 bytes of content and kept at 4, the stream inflates to 4 bytes while the headers say
    // 10. A kept beyond the end takes all of content.
    return {name, RawDeflate(content.substr(0, kept)), true, content.size(), Crc32(content)};
}

ForgedMember DeclaredSizeMember(const std::string& name, const std::string& content,
                                uint64_t declaredSize) {
    return {name, RawDeflate(content), true, declaredSize, Crc32(content)};
}

bool WriteForgedZip(const std::string& path, const std::vector<ForgedMember>& members) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return false;
    bool written = true;
    for (const ForgedMember& member : members) {
        zip_fileinfo info{};
        info.dosDate = 0x50216000u;  // 1 January 2020, 12:00:00
        // 0xFFFFFFFF in a 32-bit size field is itself the zip64 marker, so that value already
        // needs the zip64 form.
        const int zip64 = member.declaredSize >= 0xFFFFFFFFu ? 1 : 0;
        // After the first failure the && chain skips the writer calls for all later members.
        written = written &&
                  zipOpenNewFileInZip2_64(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                          nullptr, member.deflated ? Z_DEFLATED : 0,
                                          Z_DEFAULT_COMPRESSION, 1, zip64) == ZIP_OK &&
                  zipWriteInFileInZip(zip, member.data.data(),
                                      static_cast<unsigned>(member.data.size())) == ZIP_OK &&
                  zipCloseFileInZipRaw64(zip, member.declaredSize, member.declaredCrc) == ZIP_OK;
    }
    // zipClose stands first so that the handle is released even when a member failed.
    return zipClose(zip, nullptr) == ZIP_OK && written;
}
