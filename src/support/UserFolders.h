#pragma once
#include <filesystem>
#include <string>

// Where the program keeps the files it names itself (preferences, the lock, and later the job
// history and settings backups), and whether a place is the user's own.
//
// The rule for a file the program names itself: every folder from the root down to the file's
// folder is owned by the user or by root, and no one else may write to it (a folder writable by
// its group counts as the user's only when that group is the user's private group: it has the
// user's name and no other member). A shared folder with the sticky bit (such as /tmp) may lie
// on the way, since no one else may rename or remove what the user owns in it; the file's own
// folder may not be one. A link on the way must be the user's or root's. Anything else could be
// changed by another user between two runs: a port map pointing COM 1 at their unit, a pipe
// that hangs the program, a link that makes it write elsewhere.

// The user's home folder: $HOME when it holds an absolute path, else the password database's
// entry for the user. Empty when neither gives one.
std::filesystem::path HomeFolder();

// The base folders of the XDG rules: the variable when it holds an absolute path (a relative
// one is ignored, as those rules say), else the default under the home folder. Empty when there
// is no home folder either.
std::filesystem::path ConfigHome();  // XDG_CONFIG_HOME, ~/.config
std::filesystem::path StateHome();   // XDG_STATE_HOME, ~/.local/state
// XDG_RUNTIME_DIR when it holds an absolute path, else empty (it has no default).
std::filesystem::path RuntimeFolder();

// A file (or folder) as the rule above finds it.
struct OwnPathCheck {
    std::filesystem::path path;  // every link on the way resolved
    bool exists = false;         // false: a part of the path is missing (nothing to read)
    std::string problem;         // why the program must not use it; empty when it may
};

enum class OwnPathKind {
    File,               // a file in a folder of the user's own
    Folder,             // a folder of the user's own
    FileInStickyFolder  // a file that may lie in a shared sticky folder (the lock in /tmp)
};

// Checks path by the rule above without opening anything. A missing part is no problem: the
// rest of the path is kept as given and exists is false.
OwnPathCheck CheckOwnPath(const std::filesystem::path& path, OwnPathKind kind);

// Makes folder and the missing folders above it with mode 0700 (the XDG rules' mode), then
// checks it as a folder of the user's own. Empty when it may be used, else why not.
std::string MakeOwnFolder(const std::filesystem::path& folder);

// True when only the user (or root) can add, rename or remove entries of folder itself, so a
// name in it stays what the user made it. The working folder of the debug log is judged so.
bool FolderIsOwn(const std::filesystem::path& folder);
