#include "images/Unzipper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace {

// A file descriptor closed when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now; false when the system reports an error (a delayed write failure).
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

  private:
    int fd_;
};

unzFile Handle(void* archive) {
    return static_cast<unzFile>(archive);
}

// The parts of a member name; '/' and '\' both separate them (MemberInfo has already turned
// every '\' into '/').
std::vector<std::string> SplitName(const std::string& name) {
    std::vector<std::string> parts(1);
    for (char c : name) {
        if (c == '/')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

bool IsFolderPart(const std::string& part) {
    return part.empty() || part == "." || part == "..";
}

// The folders between the target folder and the member's file, or false when the name would
// leave the target folder: a leading separator (an absolute name) or a ".." part.
bool InnerFolders(const std::vector<std::string>& parts, std::vector<std::string>& folders) {
    if (parts.size() > 1 && parts.front().empty())
        return false;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == "..")
            return false;
        if (parts[i].empty() || parts[i] == ".")
            continue;
        folders.push_back(parts[i]);
    }
    return true;
}

// Opens (making it when missing) the folder `name` inside `parent`, never through a link.
Fd OpenInnerFolder(const Fd& parent, const std::string& name) {
    if (mkdirat(parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
        return Fd();
    return Fd(openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Creates or replaces the regular file `name` inside `folder` for writing. A link in its
// place is refused (O_NOFOLLOW), and so is anything but a regular file: O_NONBLOCK keeps a
// named pipe from blocking the open.
Fd CreateMemberFile(const Fd& folder, const std::string& name) {
    Fd file(openat(folder.get(), name.c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    struct stat info {};
    if (!file.valid() || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Fd();
    return file;
}

// Writes all of `bytes`; false on any failure, a full disk included.
bool WriteAll(const Fd& file, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t written = ::write(file.get(), bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// Where a member's bytes go: the file, as long as they stay within the size the archive's
// directory declares, and the CRC of what was written.
class MemberSink {
  public:
    MemberSink(const Fd& file, uint64_t declaredSize)
        : file_(file), declared_(declaredSize), crc_(crc32_z(0, nullptr, 0)) {}

    // false once the bytes would pass the declared size (nothing past it is written), or
    // when the write fails.
    bool take(const unsigned char* bytes, size_t count) {
        if (count > declared_ - written_) {
            overran_ = true;
            return false;
        }
        errno = 0;
        if (!WriteAll(file_, reinterpret_cast<const char*>(bytes), count)) {
            writeError_ = errno != 0 ? errno : ENOSPC;  // a write of 0 bytes: no room
            return false;
        }
        crc_ = crc32_z(crc_, bytes, count);
        written_ += count;
        return true;
    }

    uint64_t declared() const { return declared_; }
    uint64_t written() const { return written_; }
    uint32_t crc() const { return static_cast<uint32_t>(crc_); }
    bool overran() const { return overran_; }
    int writeError() const { return writeError_; }

  private:
    const Fd& file_;
    uint64_t declared_;
    uint64_t written_ = 0;
    uLong crc_;
    bool overran_ = false;
    int writeError_ = 0;
};

// A stored member: its bytes as they stand.
bool CopyStored(unzFile archive, MemberSink& sink) {
    std::array<unsigned char, kUnzipBufferSize> buffer;
    for (;;) {
        const int count = unzReadCurrentFile(archive, buffer.data(), buffer.size());
        if (count == 0)
            return true;
        if (count < 0 || !sink.take(buffer.data(), static_cast<size_t>(count)))
            return false;
    }
}

// A deflated member, inflated here rather than by minizip, which takes a stream that ends
// before the declared size for a whole member and checks no CRC then: the stream must end,
// and within the member's data.
bool CopyDeflated(unzFile archive, MemberSink& sink) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    std::array<unsigned char, kUnzipBufferSize> in;
    std::array<unsigned char, kUnzipBufferSize> out;
    bool copied = false;
    bool dataEnded = false;
    for (;;) {
        if (stream.avail_in == 0 && !dataEnded) {
            const int count = unzReadCurrentFile(archive, in.data(), in.size());
            if (count < 0)
                break;
            // Once the data has ended, inflate still gives out what it holds.
            dataEnded = count == 0;
            stream.next_in = in.data();
            stream.avail_in = static_cast<uInt>(count);
        }
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR: no progress with room for output, so the member's data ended before
        // its stream did. Bytes after the stream's end are never read.
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        if (!sink.take(out.data(), out.size() - stream.avail_out))
            break;
        if (status == Z_STREAM_END) {
            copied = true;
            break;
        }
    }
    inflateEnd(&stream);
    return copied;
}

// Copies the current member's data into the file. Empty when it ends exactly at the size
// the directory declares and has the CRC it declares; otherwise why not.
std::string CopyMember(unzFile archive, const UnzipMemberInfo& info, const Fd& file) {
    int method = 0;
    int level = 0;
    // Raw: minizip hands over the member's bytes as the archive holds them.
    if (unzOpenCurrentFile2(archive, &method, &level, 1) != UNZ_OK)
        return "its data cannot be read";
    if (method != 0 && method != Z_DEFLATED) {
        unzCloseCurrentFile(archive);
        return "it is packed with method " + std::to_string(method) +
               ", neither stored nor deflated";
    }
    MemberSink sink(file, info.uncompressed_size);
    const bool copied = method == 0 ? CopyStored(archive, sink) : CopyDeflated(archive, sink);
    unzCloseCurrentFile(archive);
    const std::string declared =
        " the " + std::to_string(sink.declared()) + " bytes its header declares";
    if (sink.writeError() != 0)
        return "it cannot be written (" + std::string(std::strerror(sink.writeError())) + ")";
    if (sink.overran())
        return "its data runs on past" + declared;
    if (!copied)
        return "its data is damaged or cut short";
    if (sink.written() != sink.declared())
        return "its data ends after " + std::to_string(sink.written()) + " of" + declared;
    if (sink.crc() != info.crc)
        return "its CRC does not match its header";
    return {};
}

// Why a member declaring `size` bytes is refused.
std::string TooLarge(const std::string& shownName, uint64_t size) {
    return shownName + ": declares " + std::to_string(size) + " bytes, more than the " +
           std::to_string(kMaxMemberBytes) + " a member may hold";
}

// A member's name as the failure texts show it: control characters would break the log's
// lines or drive a terminal.
std::string Shown(const std::string& name) {
    std::string shown = name;
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return shown;
}

// The sizes of a member whose directory entry holds 0xFFFFFFFF and the real size in its zip64
// field (header 0x0001: the uncompressed size, then the compressed size, each there only
// when its own field holds 0xFFFFFFFF). The minizip in use leaves 0xFFFFFFFF in place on a
// 64-bit system, which would make a member the zip tool wrote with zip64 fields look 4 GiB
// long, and then never match its data.
void Zip64Sizes(const std::vector<char>& extra, unz_file_info64& info) {
    constexpr uint64_t kInZip64 = 0xFFFFFFFFu;
    const auto at = [&](size_t offset, size_t count) {
        uint64_t value = 0;
        for (size_t i = count; i > 0; --i)
            value = value << 8 | static_cast<uint8_t>(extra[offset + i - 1]);
        return value;
    };
    for (size_t field = 0; field + 4 <= extra.size();) {
        const uint64_t id = at(field, 2);
        const size_t size = at(field + 2, 2);
        const size_t data = field + 4;
        if (data + size > extra.size())
            return;
        if (id == 0x0001) {
            size_t next = data;
            for (ZPOS64_T* value : {&info.uncompressed_size, &info.compressed_size}) {
                if (*value != kInZip64)
                    continue;
                if (next + 8 > data + size)
                    return;
                *value = at(next, 8);
                next += 8;
            }
            return;
        }
        field = data + size;
    }
}

// A DOS date and time (date in the high 16 bits) as local time.
bool DosTimeToTimespec(uint32_t dosDateTime, timespec& time) {
    std::tm local{};
    local.tm_year = static_cast<int>((dosDateTime >> 25) & 0x7F) + 80;
    local.tm_mon = static_cast<int>((dosDateTime >> 21) & 0x0F) - 1;
    local.tm_mday = static_cast<int>((dosDateTime >> 16) & 0x1F);
    local.tm_hour = static_cast<int>((dosDateTime >> 11) & 0x1F);
    local.tm_min = static_cast<int>((dosDateTime >> 5) & 0x3F);
    local.tm_sec = static_cast<int>(dosDateTime & 0x1F) * 2;
    local.tm_isdst = -1;
    time_t seconds = std::mktime(&local);
    if (seconds == static_cast<time_t>(-1))
        return false;
    time.tv_sec = seconds;
    time.tv_nsec = 0;
    return true;
}

// The access time stays as it is; only the last-write time is set.
bool TimesFor(uint32_t dosDateTime, std::array<timespec, 2>& times) {
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    return DosTimeToTimespec(dosDateTime, times[1]);
}

}  // namespace

CUnzipper::~CUnzipper() {
    CloseArchive();
}

bool CUnzipper::OpenArchive(const std::string& path) {
    CloseArchive();
    archive_ = unzOpen(path.c_str());
    if (archive_ != nullptr) {
        // Only the last part's extension goes: "bundles.v2/fw" keeps its whole path.
        size_t dot = path.rfind('.');
        size_t slash = path.rfind('/');
        bool inLastPart = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        defaultFolder_ = inLastPart ? path.substr(0, dot) : path;
    }
    return archive_ != nullptr;
}

bool CUnzipper::CloseArchive() {
    if (archive_ == nullptr)
        return false;
    unzCloseCurrentFile(Handle(archive_));
    int result = unzClose(Handle(archive_));
    archive_ = nullptr;
    return result == UNZ_OK;
}

bool CUnzipper::ExtractArchive(const std::string& path, const std::string& folder, bool dropPaths) {
    CloseArchive();
    if (!OpenArchive(path))
        return Fail("not a zip archive, or it cannot be read");
    return ExtractAll(folder, dropPaths);
}

bool CUnzipper::ExtractAll(const std::string& folder, bool dropPaths) {
    failure_.clear();
    if (archive_ == nullptr || folder.empty())
        return Fail("no archive open or no folder given");
    if (!WithinLimits())
        return false;
    if (!MakeFolder(folder))
        return Fail("the folder cannot be made");
    if (MemberCount() == 0 || !FirstMember())
        return Fail("the archive holds no members");
    do {
        if (!ExtractMember(folder, dropPaths))
            return false;
    } while (NextMember());
    return true;
}

bool CUnzipper::ExtractMember(const std::string& folderGiven, bool dropPaths) {
    failure_.clear();
    if (archive_ == nullptr)
        return Fail("no archive open");
    const std::string& folder = folderGiven.empty() ? defaultFolder_ : folderGiven;
    if (!MakeFolder(folder))
        return Fail("the folder cannot be made");
    UnzipMemberInfo info;
    if (!MemberInfo(info))
        return Fail("a member's entry cannot be read");
    const std::string shown = Shown(info.name);
    if (info.uncompressed_size > kMaxMemberBytes)
        return Fail(TooLarge(shown, info.uncompressed_size));
    const std::vector<std::string> parts = SplitName(info.name);
    const std::string& fileName = parts.back();
    if (info.is_folder || IsFolderPart(fileName))
        return true;
    // A NUL inside a stored name would silently shorten the path the system sees.
    if (info.name.find('\0') != std::string::npos)
        return Fail(shown + ": the name holds a NUL");
    std::vector<std::string> innerFolders;
    if (!dropPaths && !InnerFolders(parts, innerFolders))
        return Fail(shown + ": the name leads out of the folder");

    // The caller's folder is taken as it stands; below it no link is followed.
    Fd target(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& name : innerFolders) {
        if (!target.valid())
            break;
        target = OpenInnerFolder(target, name);
    }
    if (!target.valid())
        return Fail(shown + ": its folder cannot be made or is a link");
    Fd file = CreateMemberFile(target, fileName);
    if (!file.valid())
        return Fail(shown + ": its file cannot be created (a link or no file in its place)");

    std::string why = CopyMember(Handle(archive_), info, file);
    if (why.empty()) {
        std::array<timespec, 2> times;
        if (TimesFor(info.dos_date, times))
            futimens(file.get(), times.data());
    }
    const int closeError = file.close() ? 0 : errno;
    if (why.empty() && closeError != 0)
        why = "it cannot be written (" + std::string(std::strerror(closeError)) + ")";
    if (!why.empty()) {
        // A cut or corrupt image must not wait in the folder for a workflow to send it.
        unlinkat(target.get(), fileName.c_str(), 0);
        return Fail(shown + ": " + why);
    }
    return true;
}

uint32_t CUnzipper::MemberCount() {
    unz_global_info64 global{};
    if (archive_ == nullptr || unzGetGlobalInfo64(Handle(archive_), &global) != UNZ_OK)
        return 0;
    return global.number_entry > UINT32_MAX ? UINT32_MAX
                                            : static_cast<uint32_t>(global.number_entry);
}

bool CUnzipper::WithinLimits() {
    const std::string tooMany =
        "more than " + std::to_string(kMaxBundleMembers) + " members, the most a bundle may hold";
    if (MemberCount() > kMaxBundleMembers)
        return Fail(tooMany);
    // The walk counts for itself: with 0xFFFF in the count field minizip walks on to the end
    // of the directory.
    uint32_t members = 0;
    uint64_t total = 0;
    for (bool more = FirstMember(); more; more = NextMember()) {
        UnzipMemberInfo info;
        if (++members > kMaxBundleMembers)
            return Fail(tooMany);
        if (!MemberInfo(info))
            return Fail("a member's entry cannot be read");
        if (info.uncompressed_size > kMaxMemberBytes)
            return Fail(TooLarge(Shown(info.name), info.uncompressed_size));
        total += info.uncompressed_size;
        if (total > kMaxBundleBytes)
            return Fail("the members declare more than " + std::to_string(kMaxBundleBytes) +
                        " bytes together, the most a bundle may hold");
    }
    return true;
}

bool CUnzipper::Fail(std::string why) {
    failure_ = std::move(why);
    return false;
}

bool CUnzipper::FirstMember() {
    return archive_ != nullptr && unzGoToFirstFile(Handle(archive_)) == UNZ_OK;
}

bool CUnzipper::NextMember() {
    return archive_ != nullptr && unzGoToNextFile(Handle(archive_)) == UNZ_OK;
}

bool CUnzipper::MemberInfo(UnzipMemberInfo& info) {
    if (archive_ == nullptr)
        return false;
    unz_file_info64 raw{};
    if (unzGetCurrentFileInfo64(Handle(archive_), &raw, nullptr, 0, nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return false;
    // The name is read whole: a name cut to a buffer would write the member under another
    // name.
    std::vector<char> name(raw.size_filename + 1);
    std::vector<char> comment(raw.size_file_comment + 1);
    std::vector<char> extra(raw.size_file_extra + 1);
    if (unzGetCurrentFileInfo64(Handle(archive_), &raw, name.data(), name.size(), extra.data(),
                                extra.size(), comment.data(), comment.size()) != UNZ_OK)
        return false;
    extra.resize(raw.size_file_extra);
    Zip64Sizes(extra, raw);
    info.name.assign(name.data(), raw.size_filename);
    for (char& c : info.name) {
        if (c == '\\')
            c = '/';
    }
    info.comment.assign(comment.data(), raw.size_file_comment);
    info.version = static_cast<uint32_t>(raw.version);
    info.version_needed = static_cast<uint32_t>(raw.version_needed);
    info.flag = static_cast<uint32_t>(raw.flag);
    info.compression_method = static_cast<uint32_t>(raw.compression_method);
    info.dos_date = static_cast<uint32_t>(raw.dosDate);
    info.crc = static_cast<uint32_t>(raw.crc);
    info.compressed_size = raw.compressed_size;
    info.uncompressed_size = raw.uncompressed_size;
    info.internal_attributes = static_cast<uint32_t>(raw.internal_fa);
    info.external_attributes = static_cast<uint32_t>(raw.external_fa);
    info.is_folder = !info.name.empty() && info.name.back() == '/';
    return true;
}

bool CUnzipper::MakeFolder(const std::string& pathGiven) {
    if (pathGiven.empty())
        return false;
    std::string path = pathGiven;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat info {};
    if (stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolder(path.substr(0, slash)))
        return false;
    if (mkdir(path.c_str(), 0777) == 0)
        return true;
    return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CUnzipper::MakeParentFolder(const std::string& filePath) {
    size_t slash = filePath.rfind('/');
    if (slash == std::string::npos)
        return false;
    return MakeFolder(slash == 0 ? "/" : filePath.substr(0, slash));
}

bool CUnzipper::SetMemberFileTime(const std::string& path, uint32_t dosDateTime) {
    std::array<timespec, 2> times;
    return TimesFor(dosDateTime, times) &&
           utimensat(AT_FDCWD, path.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) == 0;
}
