#include "support/UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness/TestProcess.h"
#include "support/IniFile.h"
#include "support/InstanceLock.h"

namespace fs = std::filesystem;

namespace {

// The home folder the password database gives the user running the tests.
fs::path databaseHome() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? fs::path(entry->pw_dir) : fs::path();
}

}  // namespace

class UserFoldersTest : public QorTest {};

TEST_F(UserFoldersTest, WithoutHomeTheFoldersComeFromThePasswordDatabaseNeverFromTmp) {
    const fs::path home = databaseHome();
    ASSERT_FALSE(home.empty());
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
    // Unset, empty or relative: each is no home folder.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        if (value)
            setenv("HOME", value, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(HomeFolder(), home);
        EXPECT_EQ(preferencesFilePath(), home / ".config/veltra/qor.ini");
        EXPECT_EQ(SingleInstanceLock::fallbackLockFilePath(), home / ".config/veltra/qor.lock");
        EXPECT_EQ(StateHome(), home / ".local/state");
    }
    setenv("HOME", root().c_str(), 1);
    EXPECT_EQ(preferencesFilePath(), root() / ".config/veltra/qor.ini");
}

TEST_F(UserFoldersTest, RelativeXdgFoldersAreIgnored) {
    setenv("HOME", root().c_str(), 1);
    setenv("XDG_CONFIG_HOME", "config", 1);
    setenv("XDG_STATE_HOME", "./state", 1);
    setenv("XDG_RUNTIME_DIR", "run", 1);
    EXPECT_EQ(ConfigHome(), root() / ".config");
    EXPECT_EQ(StateHome(), root() / ".local/state");
    EXPECT_EQ(RuntimeFolder(), fs::path());
    EXPECT_EQ(SingleInstanceLock::lockFilePath().parent_path(), "/tmp");

    setenv("XDG_CONFIG_HOME", configDir().c_str(), 1);
    setenv("XDG_STATE_HOME", (root() / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtimeDir().c_str(), 1);
    EXPECT_EQ(ConfigHome(), configDir());
    EXPECT_EQ(StateHome(), root() / "state");
    EXPECT_EQ(RuntimeFolder(), runtimeDir());
}

// A file the program names itself, in a folder made as the case says.
struct FolderCase {
    const char* name;
    fs::perms outer;  // root()/outer
    fs::perms inner;  // root()/outer/inner, the file's own folder
    OwnPathKind kind;
    const char* problem;  // the end of the problem; empty when the file may be used
};

class OwnPathTest : public UserFoldersTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(OwnPathTest, OnlyFoldersNoOneElseMayWriteToHoldTheProgramsFiles) {
    const FolderCase& c = GetParam();
    const fs::path outer = root() / "outer";
    const fs::path inner = outer / "inner";
    fs::create_directories(inner);
    // The group of these folders is the user's own group: not its private group when it has
    // another name (root's group is "root", which is root's private group).
    fs::permissions(inner, c.inner, fs::perm_options::replace);
    fs::permissions(outer, c.outer, fs::perm_options::replace);
    const OwnPathCheck check = CheckOwnPath(inner / "qor.ini", c.kind);
    EXPECT_FALSE(check.exists);
    EXPECT_EQ(check.path, inner / "qor.ini");
    if (*c.problem == '\0') {
        EXPECT_EQ(check.problem, "");
    } else {
        EXPECT_TRUE(check.problem.ends_with(c.problem)) << check.problem;
    }
}

constexpr auto kPrivate = fs::perms::owner_all;
constexpr auto kOpen = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                       fs::perms::others_read | fs::perms::others_exec;
constexpr auto kWorldWritable = fs::perms::all;
constexpr auto kSticky = fs::perms::all | fs::perms::sticky_bit;

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnPathTest,
    ::testing::Values(
        FolderCase{"Private", kPrivate, kPrivate, OwnPathKind::File, ""},
        FolderCase{"ReadableByAll", kOpen, kOpen, OwnPathKind::File, ""},
        FolderCase{"WorldWritableFolder", kOpen, kWorldWritable, OwnPathKind::File,
                   "/outer/inner is a folder other users may write to (mode 0777)"},
        FolderCase{"WorldWritableFolderAbove", kWorldWritable, kPrivate, OwnPathKind::File,
                   "/outer is a folder other users may write to (mode 0777)"},
        // /tmp: no one else may rename or remove what the user owns there...
        FolderCase{"StickyFolderAbove", kSticky, kPrivate, OwnPathKind::File, ""},
        // ...but another user may make the name before the program does.
        FolderCase{"StickyFolderOfTheFile", kOpen, kSticky, OwnPathKind::File,
                   "/outer/inner is a folder other users may write to (mode 1777)"},
        // The lock in /tmp keeps its place.
        FolderCase{"LockInAStickyFolder", kOpen, kSticky, OwnPathKind::FileInStickyFolder, ""},
        FolderCase{"LockInAWorldWritableFolder", kOpen, kWorldWritable,
                   OwnPathKind::FileInStickyFolder,
                   "/outer/inner is a folder other users may write to (mode 0777)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserFoldersTest, GroupWritableFoldersAreTheUsersOnlyWithItsPrivateGroup) {
    const fs::path folder = root() / "shared";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all, fs::perm_options::replace);
    // A group the user shares with others (gid 100, "users" on most systems), where root can
    // give the folder to it.
    if (::chown(folder.c_str(), static_cast<uid_t>(-1), 100) != 0 || ::getegid() == 100)
        GTEST_SKIP() << "cannot give the folder to another group";
    EXPECT_TRUE(CheckOwnPath(folder / "qor.ini", OwnPathKind::File)
                    .problem.ends_with("/shared is a folder other users may write to (mode 0770)"));
    EXPECT_FALSE(FolderIsOwn(folder));
}

TEST_F(UserFoldersTest, FoldersAndLinksOfAnotherUserAreRefused) {
    const fs::path theirs = root() / "theirs";
    fs::create_directories(theirs);
    fs::create_directories(root() / "mine");
    fs::create_symlink(root() / "mine", root() / "link");
    const uid_t other = ::geteuid() + 1;
    if (::chown(theirs.c_str(), other, static_cast<gid_t>(-1)) != 0 ||
        ::lchown((root() / "link").c_str(), other, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "only root can give files to another user";
    const std::string uid = " owned by another user (uid " + std::to_string(other) + ")";
    EXPECT_EQ(CheckOwnPath(theirs / "qor.ini", OwnPathKind::File).problem,
              theirs.string() + " is a folder" + uid);
    EXPECT_EQ(CheckOwnPath(root() / "link" / "qor.ini", OwnPathKind::File).problem,
              (root() / "link").string() + " is a link" + uid);
}

TEST_F(UserFoldersTest, TheUsersOwnLinksAreFollowedAndTheirTargetsChecked) {
    // Dotfiles kept elsewhere: the config folder is a link, and so is the file.
    fs::create_directories(root() / "dotfiles" / "veltra");
    writeFile(root() / "dotfiles" / "qor.ini", "[ports]\n");
    fs::create_symlink(root() / "dotfiles", root() / "config-link");
    fs::create_symlink("../qor.ini", root() / "dotfiles" / "veltra" / "qor.ini");
    const OwnPathCheck check =
        CheckOwnPath(root() / "config-link" / "veltra" / "qor.ini", OwnPathKind::File);
    EXPECT_EQ(check.problem, "");
    EXPECT_TRUE(check.exists);
    EXPECT_EQ(check.path, root() / "dotfiles" / "qor.ini");

    fs::permissions(root() / "dotfiles", fs::perms::all, fs::perm_options::replace);
    EXPECT_NE(
        CheckOwnPath(root() / "config-link" / "veltra" / "qor.ini", OwnPathKind::File).problem, "");
}

TEST_F(UserFoldersTest, MadeFoldersArePrivate) {
    ::umask(022);
    const fs::path folder = root() / "a" / "b";
    EXPECT_EQ(MakeOwnFolder(folder), "");
    EXPECT_EQ(fs::status(root() / "a").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    writeFile(root() / "file", "x");
    EXPECT_EQ(MakeOwnFolder(root() / "file" / "c"),
              (root() / "file" / "c").string() + ": Not a directory");
}
