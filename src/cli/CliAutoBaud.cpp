#include "cli/CliAutoBaud.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/LineChoices.h"

namespace {

constexpr uint32_t kLikeliestRate = 19200;
constexpr mode_t kPermissionBits = 07777;
constexpr const char* kTemporarySuffix = ".XXXXXX";

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::vector<uint32_t> AutoBaudOrder(std::optional<uint32_t> saved) {
    std::vector<uint32_t> order;
    const auto add = [&order](uint32_t rate) {
        if (std::find(order.begin(), order.end(), rate) == order.end())
            order.push_back(rate);
    };
    if (saved && std::find(kBaudRates.begin(), kBaudRates.end(), *saved) != kBaudRates.end())
        add(*saved);
    add(kLikeliestRate);
    for (const uint32_t rate : kBaudRates)
        add(rate);
    return order;
}

PreferencesSnapshot::PreferencesSnapshot(std::filesystem::path path) : path_(std::move(path)) {
    std::error_code error;
    if (!std::filesystem::exists(path_, error)) {
        readable_ = !error;
        return;
    }
    struct stat status {};
    if (::stat(path_.c_str(), &status) == 0)
        mode_ = status.st_mode & kPermissionBits;
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    readable_ = in.good() || in.eof();
    if (readable_)
        bytes_ = bytes.str();
}

bool PreferencesSnapshot::restore(std::string* error) const {
    if (!readable_)
        return true;  // what could not be read cannot be put back; Connect's own save stays
    if (!bytes_) {
        std::error_code removeError;
        std::filesystem::remove(path_, removeError);
        if (removeError && error != nullptr)
            *error = path_.string() + ": " + removeError.message();
        return !removeError;
    }
    std::string temporary = path_.string() + kTemporarySuffix;
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        if (error != nullptr)
            *error = temporary + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, mode_);  // mkstemp made it 0600
    const bool written = writeAll(fd, *bytes_) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
        const int reason = written ? errno : savedErrno;
        ::unlink(temporary.c_str());
        if (error != nullptr)
            *error = path_.string() + ": " + std::strerror(reason);
        return false;
    }
    return true;
}
