#include "cli/CliAutoBaud.h"

#include <algorithm>

#include "support/IniFile.h"
#include "support/LineChoices.h"

namespace {

constexpr uint32_t kLikeliestRate = 19200;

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

PreferencesSnapshot::PreferencesSnapshot() {
    // A file the program may not use (in a folder others may write to) is left alone, as
    // Connect's own save leaves it.
    const PreferencesLocation where = LocatePreferences(false);
    if (!where.problem.empty()) {
        readable_ = false;
        return;
    }
    path_ = where.path;
    bool exists = false;
    auto bytes = IniFile::readBytes(path_, nullptr, &exists);
    readable_ = bytes.has_value();
    if (readable_ && exists)
        bytes_ = std::move(bytes);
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
    // Connect's save kept the file's mode and its link; putting it back does too.
    return ReplaceOwnFileAtomically(path_, *bytes_, error);
}
