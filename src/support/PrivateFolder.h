#pragma once
#include <string>

// A folder of its own for one command: made under the system's temporary folder
// (SystemTempPath) with mode 0700, so no other user can read what is unpacked there or
// plant files in it; removed with everything in it when the object goes out of scope,
// however the command ended.
class PrivateFolder {
  public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // false when the folder could not be made; error() and reason() then say why.
    bool ok() const { return !path_.empty(); }
    // The folder's path ending in '/'; empty when the folder could not be made.
    const std::string& path() const { return path_; }
    // The system's error number of the failed creation; 0 when the folder exists.
    int error() const { return error_; }
    // The system's text for error(); empty when the folder exists.
    std::string reason() const;

  private:
    std::string path_;
    int error_ = 0;
};
