/*
 * Finds the user's base folders from the environment, with the password database behind it, and
 * judges whether others could tamper with a path. The check walks the path from the root one name
 * at a time, asking lstat about each name and following links itself, so that the links and
 * folders on the way are judged by owner and mode. Making a folder creates first and checks
 * afterwards, so the answer also covers folders that were there already. Problems travel as text,
 * empty meaning none, and system errors are read from errno.
 */
#include "support/UserFolders.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kRoot = 0;
// The kernel gives up on a path after as many links.
constexpr int kMaxLinks = 40;
constexpr mode_t kOwnFolderMode = 0700;
constexpr size_t kAccountBufferBytes = 4096;
constexpr size_t kMaxAccountBufferBytes = 1024 * 1024;

struct Account {
    std::string name;
    fs::path home;
};

// The entry of the password (or group) database; the buffer grows while the entry does not fit.
template <typename Entry, typename Key, typename LookUp>
std::optional<Entry> LookUpEntry(Key key, LookUp lookUp, std::vector<char>& buffer) {
    // Sizes run 4096, 16384, 65536, 262144 and 1048576 bytes; an entry that needs more counts as
    // not found. The strings of the entry point into buffer, which is why the caller owns it and
    // must keep it while reading them.
    for (size_t size = kAccountBufferBytes; size <= kMaxAccountBufferBytes; size *= 4) {
        buffer.resize(size);
        Entry entry{};
        Entry* result = nullptr;
        const int code = lookUp(key, &entry, buffer.data(), buffer.size(), &result);
        if (code == ERANGE)
            continue;
        // These calls return the error code instead of setting errno, and an absent entry is code
        // 0 with a null result.
        if (code != 0 || result == nullptr)
            return std::nullopt;
        return entry;
    }
    return std::nullopt;
}

std::optional<Account> LookUpAccount(uid_t uid) {
    std::vector<char> buffer;
    const auto entry = LookUpEntry<passwd>(uid, ::getpwuid_r, buffer);
    if (!entry)
        return std::nullopt;
    // Copies the strings out, since the buffer they lie in ends with this call.
    return Account{entry->pw_name ? entry->pw_name : "", entry->pw_dir ? entry->pw_dir : ""};
}

fs::path AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return {};
    return value;
}

// With a umask of 002 every folder the user makes is group-writable; that is harmless where the
// group is the user's private one (the user's name, no other member), as on many systems.
bool GroupIsUsersOwn(gid_t gid) {
    const auto me = LookUpAccount(::geteuid());
    if (!me || me->name.empty())
        return false;
    std::vector<char> buffer;
    const auto group = LookUpEntry<struct group>(gid, ::getgrgid_r, buffer);
    if (!group || group->gr_name == nullptr || me->name != group->gr_name)
        return false;
    for (char** member = group->gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (me->name != *member)
            return false;
    }
    return true;
}

bool OwnedByUserOrRoot(const struct stat& info) {
    return info.st_uid == ::geteuid() || info.st_uid == kRoot;
}

enum class Writers { Owner, Shared, SharedSticky };

// The sticky bit matters only once others can write: 0755 gives Owner, 0777 Shared and 1777
// SharedSticky, while 0775 depends on whose group it is.
Writers WhoMayWrite(const struct stat& info) {
    const bool others = (info.st_mode & S_IWOTH) != 0;
    const bool group = (info.st_mode & S_IWGRP) != 0 && !GroupIsUsersOwn(info.st_gid);
    if (!others && !group)
        return Writers::Owner;
    return (info.st_mode & S_ISVTX) != 0 ? Writers::SharedSticky : Writers::Shared;
}

std::string ModeText(const struct stat& info) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return text;
}

std::string OwnerProblem(const fs::path& path, const struct stat& info, const char* what) {
    return path.string() + " is " + what + " owned by another user (uid " +
           std::to_string(info.st_uid) + ")";
}

// Why others could change what folder holds; sticky: a shared sticky folder is acceptable here.
std::string FolderProblem(const fs::path& folder, const struct stat& info, bool sticky) {
    if (!OwnedByUserOrRoot(info))
        return OwnerProblem(folder, info, "a folder");
    switch (WhoMayWrite(info)) {
        case Writers::Owner:
            return {};
        case Writers::SharedSticky:
            if (sticky)
                return {};
            break;
        case Writers::Shared:
            break;
    }
    return folder.string() + " is a folder other users may write to (mode " + ModeText(info) + ")";
}

// Reads errno, so it must follow the failed call directly; callers with no failed call at hand set
// errno themselves first.
std::string SystemProblem(const fs::path& path) {
    return path.string() + ": " + std::strerror(errno);
}

}  // namespace

fs::path HomeFolder() {
    if (fs::path home = AbsoluteFromEnvironment("HOME"); !home.empty())
        return home;
    const auto account = LookUpAccount(::geteuid());
    if (!account || !account->home.is_absolute())
        return {};
    return account->home;
}

namespace {
fs::path BaseFolder(const char* variable, const char* underHome) {
    if (fs::path given = AbsoluteFromEnvironment(variable); !given.empty())
        return given;
    const fs::path home = HomeFolder();
    return home.empty() ? fs::path() : home / underHome;
}
}  // namespace

fs::path ConfigHome() {
    return BaseFolder("XDG_CONFIG_HOME", ".config");
}

fs::path StateHome() {
    return BaseFolder("XDG_STATE_HOME", ".local/state");
}

fs::path RuntimeFolder() {
    return AbsoluteFromEnvironment("XDG_RUNTIME_DIR");
}

// rest holds the names still to walk and resolved the link-free path walked so far. With
// /a/link/f, where link leads to ../b, the names .. and b replace link in rest, so the walk goes
// back to /, on to /b and ends at /b/f. Look at problem before exists: a path that exists may
// still carry a problem.
OwnPathCheck CheckOwnPath(const fs::path& path, OwnPathKind kind) {
    OwnPathCheck check;
    check.path = path;
    if (!path.is_absolute()) {
        check.problem = path.string() + " is not an absolute path";
        return check;
    }
    struct stat info {};
    fs::path resolved = "/";
    if (::lstat("/", &info) != 0) {
        check.problem = SystemProblem(resolved);
        return check;
    }
    if (check.problem = FolderProblem(resolved, info, true); !check.problem.empty())
        return check;

    std::deque<std::string> rest;
    for (const auto& part : path.relative_path())
        rest.push_back(part.string());
    int links = 0;
    bool missing = false;
    while (!rest.empty()) {
        const std::string part = std::move(rest.front());
        rest.pop_front();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // resolved holds no links, so its textual parent is the real one; the parent of / is /
            // itself.
            resolved = resolved.parent_path();
            continue;
        }
        const fs::path next = resolved / part;
        if (::lstat(next.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                check.problem = SystemProblem(next);
                return check;
            }
            if (!rest.empty()) {
                // A folder on the way is missing: there is nothing to read, and a writer makes
                // the folders (MakeOwnFolder) and checks again.
                check.path = next;
                for (const auto& later : rest)
                    check.path /= later;
                // The names left may hold .. parts, and with nothing there to follow they are
                // collapsed as text: a missing /a/x followed by ../y gives /a/y.
                check.path = check.path.lexically_normal();
                return check;
            }
            resolved = next;
            missing = true;
            break;
        }
        if (S_ISLNK(info.st_mode)) {
            // Whoever owns a link decides where it leads.
            if (!OwnedByUserOrRoot(info)) {
                check.problem = OwnerProblem(next, info, "a link");
                return check;
            }
            // Forty links are followed and the 41st is refused; a link that leads to itself would
            // otherwise keep the loop running for ever.
            if (++links > kMaxLinks) {
                errno = ELOOP;
                check.problem = SystemProblem(path);
                return check;
            }
            std::error_code error;
            const fs::path target = fs::read_symlink(next, error);
            if (error) {
                check.problem = next.string() + ": " + error.message();
                return check;
            }
            std::vector<std::string> parts;
            for (const auto& piece : target.relative_path())
                parts.push_back(piece.string());
            // The target's names go ahead of those still waiting. resolved has not moved onto the
            // link, so a relative target starts from the link's folder, and an absolute one from
            // the root.
            rest.insert(rest.begin(), parts.begin(), parts.end());
            if (target.is_absolute())
                resolved = "/";
            continue;
        }
        const bool last = rest.empty();
        if (S_ISDIR(info.st_mode) && !(last && kind != OwnPathKind::Folder)) {
            // A shared sticky folder may be passed through but not be the folder asked for: /tmp
            // is refused as a Folder, while for /tmp/x it is accepted on the way.
            const bool stickyAllowed = !(last && kind == OwnPathKind::Folder);
            if (check.problem = FolderProblem(next, info, stickyAllowed); !check.problem.empty())
                return check;
        } else if (!last || kind == OwnPathKind::Folder) {
            check.problem = next.string() + " is not a folder";
            return check;
        }
        resolved = next;
    }
    check.path = resolved;
    check.exists = !missing;
    if (kind == OwnPathKind::File) {
        // The file's own folder: in a shared one, even with the sticky bit, another user may
        // put a file of theirs under the name before the program first makes it.
        const fs::path folder = resolved.parent_path();
        if (::lstat(folder.c_str(), &info) != 0) {
            check.problem = SystemProblem(folder);
            return check;
        }
        check.problem = FolderProblem(folder, info, false);
    }
    return check;
}

std::string MakeOwnFolder(const fs::path& folder) {
    if (!folder.is_absolute())
        return folder.string() + " is not an absolute path";
    fs::path made = "/";
    for (const auto& part : folder.relative_path()) {
        made /= part;
        // EEXIST says only that the name is taken, perhaps by a file, a link or another user's
        // folder; the check after the loop sorts these out. An existing folder keeps its mode.
        if (::mkdir(made.c_str(), kOwnFolderMode) != 0 && errno != EEXIST)
            return SystemProblem(made);
    }
    const OwnPathCheck check = CheckOwnPath(folder, OwnPathKind::Folder);
    if (!check.problem.empty())
        return check.problem;
    // A link that leads nowhere comes here: mkdir reports EEXIST for it, and the check finds its
    // target missing without calling that a problem.
    if (!check.exists) {
        errno = ENOENT;
        return SystemProblem(folder);
    }
    return {};
}

// Judges the folder alone, not those above it, and follows a link to it because stat does. A
// shared sticky folder is refused.
bool FolderIsOwn(const fs::path& folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && OwnedByUserOrRoot(info) &&
           WhoMayWrite(info) == Writers::Owner;
}
