/*
 * Keeps the preferences file's bytes from before the command and, when the object is destroyed,
 * settles what the run may leave behind. The constructor arms this only if the run named a line
 * and the file could be read. settle then leaves the file alone, puts the old state back, or puts
 * the old bytes back with only the new rate carried over.
 */
#include "cli/CliRunPreferences.h"

#include <exception>
#include <system_error>

#include "cli/CliOptions.h"
#include "support/IniFile.h"
#include "support/Registry.h"

namespace {
constexpr const char* kBaudRateKey = "BaudRate";
}  // namespace

CliRunPreferences::CliRunPreferences(const CliOptions& options, std::FILE* err,
                                     std::function<bool()> identified)
    : err_(err), identified_(std::move(identified)), keepsPort_(!options.device) {
    if (!options.port && !options.baud && !options.autoBaud && !options.device)
        return;
    // A file the program may not use is left alone, as Connect's own save leaves it.
    const PreferencesLocation where = LocatePreferences(false);
    if (!where.problem.empty())
        return;
    bool exists = false;
    auto bytes = IniFile::readBytes(where.path, nullptr, &exists);
    if (!bytes)
        return;
    path_ = where.path;
    // before_ stays empty when there was no file, which later makes settle remove one that the run
    // created.
    if (exists)
        before_ = std::move(bytes);
    active_ = true;
}

CliRunPreferences::~CliRunPreferences() {
    // An exception leaving a destructor would end the program, so a failure is only reported.
    try {
        settle();
    } catch (const std::exception& failure) {
        std::fprintf(err_, "qor-cli: the preferences could not be put back: %s\n", failure.what());
    }
}

void CliRunPreferences::settle() {
    if (!active_)
        return;
    const bool identified = identified_ && identified_();
    // Past this point either nothing was identified or --device was given, so at least the port
    // has to go back.
    if (identified && keepsPort_)
        return;
    bool exists = false;
    const auto now = IniFile::readBytes(path_, nullptr, &exists);
    if (!now)
        return;  // what cannot be read is not overwritten
    std::optional<std::string> wanted = before_;
    if (identified) {
        // The rate that identified stays; everything else as it was before the run.
        const auto rate = IniFile::parse(*now).get(CRegistry::kSection, kBaudRateKey);
        if (rate) {
            IniFile ini = IniFile::parse(before_.value_or(""));
            ini.set(CRegistry::kSection, kBaudRateKey, *rate);
            wanted = ini.text();
        }
    }
    // A missing file and an empty one differ here: no file before and none now compare equal, so
    // nothing is written or removed.
    const std::optional<std::string> current = exists ? now : std::nullopt;
    if (wanted == current)
        return;
    std::string error;
    if (!wanted) {
        std::error_code removeError;
        std::filesystem::remove(path_, removeError);
        if (removeError)
            error = path_.string() + ": " + removeError.message();
    } else {
        if (!ReplaceOwnFileAtomically(path_, *wanted, &error) && error.empty())
            error = path_.string();
    }
    if (!error.empty())
        std::fprintf(err_, "qor-cli: the preferences could not be put back: %s\n", error.c_str());
}
