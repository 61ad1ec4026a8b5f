#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

// A file the user named, written so that it replaces only what the user could have written
// in place, and all at once.
//
// What may be written: a new file in an existing folder, or an existing regular file that the
// user may write. Links are followed (to at most kMaxLinks) and their target is replaced, so
// dotfiles kept elsewhere stay linked. "May write" is judged by the file's permission bits for
// the process's user and groups, as for any user, and by the system's own check: a privileged
// process is held to the bits as well, so a read-only (0444) file or another user's file that
// its owner did not open to others is refused even for root. Pipes, devices, sockets and
// folders are refused, whatever a link to them is called, and so is every name in a folder
// every user can write (a link planted there could send the file anywhere).
//
// How: the bytes go to an unnamed temporary file in the target's folder (an ordinary hidden
// ".<name>.XXXXXX" where the file system has no unnamed files), which gets a name only just
// before it is renamed over the target. A process killed before then leaves nothing behind;
// one killed in between leaves a ".<name>.XXXXXX" that the next replacement of the same file
// removes. A replaced file keeps its mode, and its owner and group where the process may set
// them; a new file gets 0666 (or the mode asked for) reduced by the umask.
class SafeReplaceFile {
  public:
    static constexpr int kMaxLinks = 40;
    static constexpr mode_t kDefaultNewFileMode = 0666;

    SafeReplaceFile() = default;  // the invalid handle
    SafeReplaceFile(SafeReplaceFile&& other) noexcept;
    SafeReplaceFile& operator=(SafeReplaceFile&& other) noexcept;
    SafeReplaceFile(const SafeReplaceFile&) = delete;
    SafeReplaceFile& operator=(const SafeReplaceFile&) = delete;
    ~SafeReplaceFile();

    // Why path may not be written, in words for the user ("it is a named pipe, not a regular
    // file"); empty when it may. error gets the system's error number of the refusal (EINVAL
    // where the system had none to give).
    static std::string refusalFor(const std::string& path, int& error);

    // Prepares to write path. On refusal the handle is invalid; error and refusal() say why.
    // A new file gets newFileMode less the umask.
    static SafeReplaceFile create(const std::string& path, int& error,
                                  mode_t newFileMode = kDefaultNewFileMode);

    bool valid() const { return fd_ >= 0; }
    // True once a write has failed: the handle will not commit any more.
    bool failed() const { return failed_; }
    // Why the last create or commit refused or failed, in words for the user.
    const std::string& refusal() const { return refusal_; }

    // Writes all bytes unless the system refuses; the count written. A refusal sets error
    // and marks the handle failed.
    size_t write(const char* data, size_t length, int& error);

    // Puts the file in place. False, with the temporary file gone and the target untouched,
    // when a write had failed, the target has meanwhile become something that may not be
    // replaced, or flushing, naming or renaming fails (error and refusal() set then).
    bool commit(int& error);
    // Drops what was written.
    void discard();

  private:
    void closeAll();

    int fd_ = -1;
    int folder_ = -1;  // the target's folder, held open so that every step acts in it
    bool failed_ = false;
    std::string name_;       // the target's name in its folder
    std::string temporary_;  // the temporary file's name in the folder, once it has one
    std::string refusal_;
};
