/*
 * Holds an INI text as a list of lines, each with its raw text, line end, section number and key,
 * so that changing one value leaves the other lines as they were. readBytes feeds parse, which
 * fills the list; get, set and keys search it by section number and key, and text joins it again
 * for saveAtomically. The functions that read, replace or locate a file report a failure both as a
 * text and in errno, so errno is set after any call that could change it.
 */
#include "support/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/SafeReplace.h"
#include "support/UserFolders.h"

namespace fs = std::filesystem;

namespace {

// A new preferences file may be read by others, as dotfiles usually are (less the umask).
constexpr mode_t kNewPreferencesMode = 0644;

// Strips blanks and tabs only. A carriage return stays, so "[a]" followed by a stray CR is not
// taken for a section header.
std::string trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    const auto end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

}  // namespace

// A missing file is no error: it gives an empty text and sets *exists to false. Every other
// failure gives nullopt and leaves *exists true. Both pointers may be null.
std::optional<std::string> IniFile::readBytes(const fs::path& path, std::string* error,
                                              bool* exists) {
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error)
            *error = path.string() + ": " + why;
        return std::nullopt;
    };
    if (exists)
        *exists = true;
    // O_NONBLOCK: a pipe put in the file's place must not hold the program up until someone
    // writes to it; what is not a regular file is refused before anything is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            if (exists)
                *exists = false;
            return std::string();
        }
        return fail(std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // close may overwrite errno, so the code is kept across it.
        const int code = errno;
        ::close(fd);
        errno = code;
        return fail(std::strerror(code));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return fail("not a regular file, not read");
    }
    // Read no more than one byte past the limit: a file that grows while it is read costs
    // nothing before it is refused.
    std::string content(kMaxFileBytes + 1, '\0');
    size_t done = 0;
    // read may deliver less than was asked for, so it is repeated until the end of the file or a
    // full buffer. The buffer has one byte more than the limit: a file of exactly kMaxFileBytes
    // passes, one byte more is refused below.
    while (done < content.size()) {
        const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            errno = code;
            return fail(std::strerror(code));
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (done > kMaxFileBytes) {
        errno = EFBIG;
        return fail("larger than " + std::to_string(kMaxFileBytes / 1024 / 1024) +
                    " MiB, not read");
    }
    content.resize(done);
    return content;
}

// A missing file loads as an IniFile without lines; nullopt means that the file is there but was
// refused, or that it could not be read.
std::optional<IniFile> IniFile::load(const fs::path& path, std::string* error) {
    const auto content = readBytes(path, error);
    if (!content)
        return std::nullopt;
    return parse(*content);
}

IniFile IniFile::parse(const std::string& content) {
    IniFile ini;
    uint32_t section = 0;
    size_t begin = 0;
    while (begin < content.size()) {
        const size_t lf = content.find('\n', begin);
        Line line;
        size_t textEnd = lf == std::string::npos ? content.size() : lf;
        if (lf == std::string::npos) {
            // Only the CR directly before the LF belongs to the line end. "a=1" with CR LF has its
            // LF at 4, so textEnd drops from 4 to 3 and raw is "a=1"; with two CRs the first stays
            // in raw.
            line.end = LineEnd::None;
        } else if (textEnd > begin && content[textEnd - 1] == '\r') {
            line.end = LineEnd::CrLf;
            --textEnd;
        } else {
            line.end = LineEnd::Lf;
        }
        line.raw = content.substr(begin, textEnd - begin);
        begin = lf == std::string::npos ? content.size() : lf + 1;

        const std::string t = trim(line.raw);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            // A repeated header gets the number it had before, so blocks of the same name count as
            // one section. "[ a ]" and "[a]" name the same one.
            section = ini.sectionIndex(trim(t.substr(1, t.size() - 2)));
        } else if (!t.empty() && t[0] != ';' && t[0] != '#') {
            const auto eq = t.find('=');
            if (eq != std::string::npos)
                line.key = trim(t.substr(0, eq));
        }
        // Set after the header test, so a header line carries the number of the section it opens;
        // set relies on that to see that the header is there.
        line.section = section;
        ini.lines_.push_back(std::move(line));
    }
    return ini;
}

// The number is the count of names so far, which keeps numbers unique as long as no name is taken
// out of the map.
uint32_t IniFile::sectionIndex(const std::string& name) {
    if (const auto found = findSection(name))
        return *found;
    const auto id = static_cast<uint32_t>(sectionIds_.size());
    sectionIds_.emplace(name, id);
    return id;
}

std::optional<uint32_t> IniFile::findSection(const std::string& name) const {
    const auto found = sectionIds_.find(name);
    if (found == sectionIds_.end())
        return std::nullopt;
    return found->second;
}

// The first line with the key wins, and case matters. The value starts after the first "=", so "a
// = b=c" gives "b=c".
std::optional<std::string> IniFile::get(const std::string& section, const std::string& key) const {
    const auto index = findSection(section);
    if (!index)
        return std::nullopt;
    for (const auto& line : lines_) {
        if (line.section == *index && !line.key.empty() && line.key == key) {
            const auto eq = line.raw.find('=');
            return trim(line.raw.substr(eq + 1));
        }
    }
    return std::nullopt;
}

// Tells whether a value would come back from get as it was given to set: a line break would split
// the line when it is read again, and outer blanks would be trimmed away. set does not ask this
// itself.
bool IniFile::holdsValue(const std::string& value) {
    return !value.empty() && value.find_first_of("\r\n") == std::string::npos &&
           trim(value) == value;
}

void IniFile::set(const std::string& section, const std::string& key, const std::string& value) {
    const std::string raw = key + "=" + value;
    // Looked up before sectionIndex adds the name: a section new to the map has no lines, and the
    // scan below is skipped for it.
    const auto existing = findSection(section);
    const uint32_t index = existing ? *existing : sectionIndex(section);
    int lastOfSection = -1;
    bool haveHeader = section.empty();
    for (size_t i = 0; existing && i < lines_.size(); ++i) {
        if (lines_[i].section != index)
            continue;
        // Replaces the first match, the one get reads; later duplicates stay. The whole text is
        // rewritten, so "x = 1" set to 2 becomes "x=2".
        if (lines_[i].key == key && !key.empty()) {
            // The line end stays as the file had it.
            lines_[i].raw = raw;
            return;
        }
        haveHeader = true;
        // Blank lines don't count, so a new key goes above the gap before the next section. With
        // "[a]", "x=1", "", "[b]", a new key of a is put in at position 2, right after "x=1".
        if (!trim(lines_[i].raw).empty())
            lastOfSection = static_cast<int>(i);
    }
    Line line{raw, index, key, LineEnd::Lf};
    if (lastOfSection >= 0) {
        lines_.insert(lines_.begin() + lastOfSection + 1, line);
        return;
    }
    if (!haveHeader) {
        // Sets a new header off with one blank line, unless the list is empty or already ends in a
        // blank line.
        if (!lines_.empty() && !trim(lines_.back().raw).empty())
            lines_.push_back({"", lines_.back().section, {}, LineEnd::Lf});
        lines_.push_back({"[" + section + "]", index, {}, LineEnd::Lf});
    }
    lines_.push_back(line);
}

// Keys come in file order, a duplicate as often as it occurs; an unknown section gives an empty
// list.
std::vector<std::string> IniFile::keys(const std::string& section) const {
    std::vector<std::string> result;
    const auto index = findSection(section);
    for (const auto& line : lines_) {
        if (index && line.section == *index && !line.key.empty())
            result.push_back(line.key);
    }
    return result;
}

// A parsed text that was not changed comes out byte for byte the same, mixed line ends included.
std::string IniFile::text() const {
    std::string out;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        out += line.raw;
        // A line whose text ends in CR gets CR LF, never LF: the LF would join that CR into a
        // CR LF line end and the line would read back without it ("[a]\r" turning into a
        // section header).
        const char* lf = !line.raw.empty() && line.raw.back() == '\r' ? "\r\n" : "\n";
        switch (line.end) {
            case LineEnd::CrLf:
                out += "\r\n";
                break;
            case LineEnd::Lf:
                out += lf;
                break;
            case LineEnd::None:
                // A last line without a line end stays so; one that now has lines after it
                // needs one.
                if (i + 1 < lines_.size())
                    out += lf;
                break;
        }
    }
    return out;
}

bool IniFile::saveAtomically(const fs::path& path, std::string* error) const {
    std::error_code ignored;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ignored);
    return ReplaceOwnFileAtomically(path, text(), error);
}

bool ReplaceOwnFileAtomically(const fs::path& path, const std::string& bytes, std::string* error) {
    // The preferences are replaced by the same rules as any file the user names.
    auto fail = [&](int code, const std::string& why) {
        if (error)
            *error = path.string() + ": " + why;
        // A failure that brought no code still leaves a nonzero errno for the caller to read.
        errno = code != 0 ? code : EINVAL;
        return false;
    };
    int code = 0;
    SafeReplaceFile file = SafeReplaceFile::create(path.string(), code, kNewPreferencesMode);
    if (!file.valid())
        return fail(code, file.refusal());
    file.write(bytes.data(), bytes.size(), code);
    if (!file.commit(code))
        return fail(code, file.refusal());
    return true;
}

fs::path preferencesFilePath() {
    const fs::path config = ConfigHome();
    return config.empty() ? fs::path() : config / "veltra" / "qor.ini";
}

// With a problem set, the path is there only to be named to the user, and is empty when there is
// no home folder.
PreferencesLocation LocatePreferences(bool forWriting) {
    const fs::path file = preferencesFilePath();
    if (file.empty()) {
        errno = ENOENT;
        return {{},
                "no folder for the preferences: HOME is not set and the password database has "
                "no home folder for user " +
                    std::to_string(::geteuid())};
    }
    std::string problem;
    // The folder is made only for a caller about to write, and before the path check. If making it
    // fails, the check is skipped and that first problem is the one reported.
    if (forWriting)
        problem = MakeOwnFolder(file.parent_path());
    OwnPathCheck check;
    if (problem.empty()) {
        check = CheckOwnPath(file, OwnPathKind::File);
        problem = check.problem;
    }
    if (!problem.empty()) {
        errno = EPERM;
        return {file, problem + "; the preferences there are not used"};
    }
    // Hands back the path from the check, which is the one to open, rather than the path first
    // built.
    return {check.path, {}};
}
