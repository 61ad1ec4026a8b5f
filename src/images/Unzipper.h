#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Members are copied through a buffer of this size.
constexpr size_t kUnzipBufferSize = 20480;

// What a bundle may declare. A bundle past any of these is refused before anything is
// written, so a small archive that claims huge members cannot fill the temporary folder.
//
// One member: the largest flash an image is written to is of the 16 MiB class (the 24-bit
// addresses of the front panel packets; a DSP flash reached in 64 KiB windows), and the
// sparsest Intel HEX spells each byte in a record of its own, 15 characters with its CR LF
// (":01AAAA00DDCC"), so even an image filling 16 MiB that way stays under 240 MiB. The image
// readers take files of any size, so this limit is the only one. Real images are a few MB
// of text at most: the PIC24 front panel, the largest, holds 0x55800 bytes of program
// memory.
constexpr uint64_t kMaxMemberBytes = 256ull * 1024 * 1024;
// All members together: two members at their limit. A bundle carries at most the 38 images
// the name tables list, each of them a few MB at most.
constexpr uint64_t kMaxBundleBytes = 512ull * 1024 * 1024;
// Members, folder entries included: the name tables list 38 images; notes and folders
// beside them stay far below this.
constexpr uint32_t kMaxBundleMembers = 1024;

// What MemberInfo reports of the current member. Only the name, the folder flag and the
// date and time are used; the rest is what the archive's directory holds.
struct UnzipMemberInfo {
    std::string name;  // whole, as stored, with every '\' turned into '/'
    std::string comment;
    uint32_t version = 0;
    uint32_t version_needed = 0;
    uint32_t flag = 0;
    uint32_t compression_method = 0;
    uint32_t dos_date = 0;  // DOS date in the high 16 bits, DOS time in the low 16
    uint32_t crc = 0;
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    uint32_t internal_attributes = 0;
    uint32_t external_attributes = 0;
    bool is_folder = false;  // the name ends with '/'
};

// Extracts a software bundle (a zip archive) into a folder the caller gives, normally a
// PrivateFolder of the command. Holds at most one open archive. Results are flags only: the
// extractor sets no error id (the upgrade commands choose the text).
//
// Member names are split on both '/' and '\'. A member whose last part is empty, "." or
// ".." is a folder entry: it is passed over and writes nothing. Without drop-paths, a name
// with a ".." part or a leading separator is refused (ExtractMember fails), so nothing is
// written outside the folder. Files are never created or written through a symbolic link.
// A member is extracted only when its data ends exactly at the size the archive's directory
// declares and has the CRC it declares; its written bytes never pass that size. A member
// that fails on its way (bad data, a stream that ends early or runs on, a CRC mismatch, a
// short write, a full disk) is removed again and reported as a failure.
class CUnzipper {
  public:
    CUnzipper() = default;
    CUnzipper(const CUnzipper&) = delete;
    CUnzipper& operator=(const CUnzipper&) = delete;
    // Closes the archive as CloseArchive does.
    virtual ~CUnzipper();

    // Closes any open archive and opens `path`. true = an archive is open (false for a
    // missing file or one that is not a zip archive).
    bool OpenArchive(const std::string& path);
    // true = an open archive was closed without error; false with no archive open.
    bool CloseArchive();
    // CloseArchive, OpenArchive(path), then ExtractAll. The archive stays open afterwards.
    bool ExtractArchive(const std::string& path, const std::string& folder, bool dropPaths);
    // Extracts every member in archive order, stopping at the first failure (members
    // extracted before it stay). false with no archive open, an empty folder, an archive
    // past one of the limits above (then nothing is written), a folder that cannot be made,
    // or an archive without members.
    bool ExtractAll(const std::string& folder, bool dropPaths);
    // Extracts the current member into `folder` (the default folder when empty): with
    // `dropPaths`, under the last part of its name; otherwise under its whole name, making
    // the folders on the way. true = extracted or passed over as a folder entry; false for
    // a member that declares more than kMaxMemberBytes.
    bool ExtractMember(const std::string& folder, bool dropPaths);
    // The number of members; 0 on error or with no archive open.
    uint32_t MemberCount();
    // true = positioned on a member.
    bool FirstMember();
    bool NextMember();
    // Fills `info` for the current member; true = filled.
    bool MemberInfo(UnzipMemberInfo& info);

    // true = `path` is a folder afterwards, making missing parents first. An existing path
    // is taken as it stands (a link to a folder is that folder); an existing file gives
    // false.
    static bool MakeFolder(const std::string& path);
    // MakeFolder for the part of `filePath` before its last '/'; false without a '/'.
    static bool MakeParentFolder(const std::string& filePath);
    // Sets the last-write time of the file at `path` (not through a link) to a DOS date
    // and time (date in the high 16 bits) taken as local time; the last-access time is
    // left as it is. Linux keeps no settable creation time. true = time set.
    static bool SetMemberFileTime(const std::string& path, uint32_t dosDateTime);

    // Why the last ExtractAll or ExtractMember failed, for the log: the member and what was
    // wrong with it, or the limit passed. Empty after a success.
    const std::string& failure() const { return failure_; }

    bool isOpen() const { return archive_ != nullptr; }
    // The archive's path without its extension; used only for an extraction given no folder.
    const std::string& defaultFolder() const { return defaultFolder_; }

  private:
    // Walks the directory: true when the member count, each member's declared size and
    // their sum stay within the limits above.
    bool WithinLimits();
    // Keeps the reason; false.
    bool Fail(std::string why);

    void* archive_ = nullptr;  // the minizip handle (unzFile)
    std::string defaultFolder_;
    std::string failure_;
};
