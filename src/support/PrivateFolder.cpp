#include "support/PrivateFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "support/TempFolder.h"

PrivateFolder::PrivateFolder() {
    // mkdtemp makes the folder with mode 0700 and a name no one else holds.
    std::string pattern = SystemTempPath() + "qor-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = errno;
        return;
    }
    path_ = pattern + '/';
}

PrivateFolder::~PrivateFolder() {
    if (path_.empty())
        return;
    // remove_all removes a symbolic link itself, never what it points to, so nothing outside
    // the folder can be removed through a link left inside it. The path goes without its
    // trailing '/': with it, a link in the folder's place would be resolved.
    try {
        std::error_code ignored;
        std::filesystem::remove_all(path_.substr(0, path_.size() - 1), ignored);
    } catch (...) {
        // Only an allocation failure lands here; a destructor must not throw.
    }
}

std::string PrivateFolder::reason() const {
    return error_ == 0 ? std::string() : std::generic_category().message(error_);
}
