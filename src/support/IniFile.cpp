#include "support/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    const auto end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

}  // namespace

std::optional<IniFile> IniFile::load(const fs::path& path, std::string* error) {
    IniFile ini;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!fs::exists(path, ec))
            return ini;
        if (error)
            *error = path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string raw;
    std::string section;
    while (std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        const std::string t = trim(raw);
        Line line{raw, section, {}};
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            section = trim(t.substr(1, t.size() - 2));
            line.section = section;
        } else if (!t.empty() && t[0] != ';' && t[0] != '#') {
            const auto eq = t.find('=');
            if (eq != std::string::npos)
                line.key = trim(t.substr(0, eq));
        }
        ini.lines_.push_back(std::move(line));
    }
    return ini;
}

std::optional<std::string> IniFile::get(const std::string& section, const std::string& key) const {
    for (const auto& line : lines_) {
        if (line.section == section && !line.key.empty() && line.key == key) {
            const auto eq = line.raw.find('=');
            return trim(line.raw.substr(eq + 1));
        }
    }
    return std::nullopt;
}

void IniFile::set(const std::string& section, const std::string& key, const std::string& value) {
    const std::string raw = key + "=" + value;
    int lastOfSection = -1;
    bool haveHeader = section.empty();
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].section != section)
            continue;
        if (lines_[i].key == key && !key.empty()) {
            lines_[i].raw = raw;
            return;
        }
        haveHeader = true;
        if (!trim(lines_[i].raw).empty())
            lastOfSection = static_cast<int>(i);
    }
    Line line{raw, section, key};
    if (lastOfSection >= 0) {
        lines_.insert(lines_.begin() + lastOfSection + 1, line);
        return;
    }
    if (!haveHeader) {
        if (!lines_.empty() && !trim(lines_.back().raw).empty())
            lines_.push_back({"", "", {}});
        lines_.push_back({"[" + section + "]", section, {}});
    }
    lines_.push_back(line);
}

std::vector<std::string> IniFile::keys(const std::string& section) const {
    std::vector<std::string> result;
    for (const auto& line : lines_) {
        if (line.section == section && !line.key.empty())
            result.push_back(line.key);
    }
    return result;
}

std::string IniFile::text() const {
    std::string out;
    for (const auto& line : lines_) {
        out += line.raw;
        out += '\n';
    }
    return out;
}

bool IniFile::saveAtomically(const fs::path& path, std::string* error) const {
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what + ": " + std::strerror(errno);
        return false;
    };
    std::error_code ec;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ec);
    std::string tmp = path.string() + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0)
        return fail(path.parent_path().string());
    const std::string content = text();
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            errno = saved;
            return fail(tmp);
        }
        done += static_cast<size_t>(n);
    }
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0) {
        const int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return fail(tmp);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return fail(path.string());
    }
    return true;
}

fs::path preferencesFilePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    if (config && *config) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / ".config";
    }
    return base / "veltra" / "qor.ini";
}
