#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "support/BlockReadFile.h"

// A settings file opened for reading (the reader looks at one byte at a time).
using SettingsReadFile = BlockReadFile;

// A settings file being written. The bytes go to a temporary file beside the target; only
// commit() puts them in place (flushed to the disk, then renamed over the target), so a save
// that fails part-way leaves the previous file as it was and no partial file behind.
// Destroying an uncommitted handle discards what was written.
class SettingsWriteFile {
  public:
    SettingsWriteFile() = default;  // the invalid handle
    SettingsWriteFile(SettingsWriteFile&& other) noexcept;
    SettingsWriteFile& operator=(SettingsWriteFile&& other) noexcept;
    SettingsWriteFile(const SettingsWriteFile&) = delete;
    SettingsWriteFile& operator=(const SettingsWriteFile&) = delete;
    ~SettingsWriteFile();

    // Prepares to write path exactly as named. Refuses a target that is a folder (EISDIR)
    // and a folder where no file can be created; error holds the system's error number.
    static SettingsWriteFile create(const std::string& path, int& error);

    bool valid() const { return fd_ >= 0; }
    // True once a write has failed: the handle will not commit any more.
    bool failed() const { return failed_; }

    // Writes all bytes unless the system refuses; the count written. A refusal sets error
    // and marks the handle failed.
    size_t write(const char* data, size_t length, int& error);

    // Puts the file in place. False, with the temporary file removed and the target
    // untouched, when a write had failed or flushing or renaming fails (error set then).
    bool commit(int& error);
    // Drops what was written.
    void discard();

  private:
    int fd_ = -1;
    bool failed_ = false;
    std::string target_;
    std::string temporary_;
};
