#include "cli/CliFileChecks.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/CliOptions.h"
#include "cli/TerminalText.h"
#include "support/BlockReadFile.h"
#include "support/FileKind.h"
#include "support/SafeReplace.h"

namespace {

enum class FileUse { Bundle, Restore, Save };

struct CommandFile {
    std::string_view command;
    FileUse use;
};
// What each command does with the file it names.
constexpr std::array<CommandFile, 6> kCommandFiles{{
    {"upgrade", FileUse::Bundle},
    {"upgrade-boards", FileUse::Bundle},
    {"recover", FileUse::Bundle},
    {"inspect", FileUse::Bundle},
    {"restore", FileUse::Restore},
    {"save", FileUse::Save},
}};

// Why the file cannot be read whole as a regular file; empty when it can. The kind is looked
// at before the file is opened: opening a device (a serial port given by mistake) would
// already act on it.
std::string readProblem(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::strerror(errno);
    if (S_ISDIR(status.st_mode))
        return std::strerror(EISDIR);
    if (!S_ISREG(status.st_mode))
        return "it is " + FileKindName(status.st_mode) + ", not a regular file";
    // Opened as the command will open it: what the permissions, an access list or the
    // mount allow this user.
    int error = 0;
    std::string refusal;
    const BlockReadFile file = BlockReadFile::open(path, error, BlockReadFile::kNoLimit, &refusal);
    return file.valid() ? std::string() : refusal;
}

}  // namespace

std::string CliFileProblem(const CliOptions& options) {
    const CommandFile* entry = nullptr;
    for (const CommandFile& candidate : kCommandFiles) {
        if (candidate.command == options.command)
            entry = &candidate;
    }
    if (entry == nullptr || options.argument.empty())
        return {};
    const std::string& path = options.argument;
    const std::string shown = TerminalText::escapeControls(path);
    switch (entry->use) {
        case FileUse::Bundle: {
            const std::string problem = readProblem(path);
            return problem.empty() ? problem : shown + ": " + problem;
        }
        case FileUse::Restore: {
            const std::string problem = readProblem(path);
            return problem.empty() ? problem : "cannot restore from \"" + shown + "\": " + problem;
        }
        case FileUse::Save: {
            int error = 0;
            const std::string refusal = SafeReplaceFile::refusalFor(path, error);
            return refusal.empty() ? refusal : "cannot save to \"" + shown + "\": " + refusal;
        }
    }
    return {};
}

bool CliFileUsable(const CliOptions& options, std::FILE* err) {
    const std::string problem = CliFileProblem(options);
    if (problem.empty())
        return true;
    std::fprintf(err, "qor-cli: %s\n", problem.c_str());
    return false;
}
