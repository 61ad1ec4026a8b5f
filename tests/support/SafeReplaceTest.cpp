// Writing a file the user named: what may be replaced, how, and what stays behind, with real
// files, links, pipes, sockets and device nodes in the test's own folder.
#include "support/SafeReplace.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>

#include "harness/TestProcess.h"

namespace fs = std::filesystem;

namespace {

// What a folder holds, entry by entry: kind, mode, owner, and content or link target.
struct Entry {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string content;
    bool operator==(const Entry&) const = default;
};
using Listing = std::map<std::string, Entry>;

Listing listing(const fs::path& folder) {
    Listing entries;
    for (const auto& item : fs::directory_iterator(folder)) {
        struct stat status {};
        EXPECT_EQ(::lstat(item.path().c_str(), &status), 0);
        Entry entry{status.st_mode, status.st_uid, status.st_gid, {}};
        if (S_ISREG(status.st_mode))
            entry.content = readFile(item.path());
        else if (S_ISLNK(status.st_mode))
            entry.content = fs::read_symlink(item.path()).string();
        entries[item.path().filename().string()] = entry;
    }
    return entries;
}

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

bool unnamedFilesIn(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool replace(const fs::path& path, const std::string& content, std::string* refusal = nullptr) {
    int error = 0;
    SafeReplaceFile file = SafeReplaceFile::create(path.string(), error);
    if (refusal != nullptr)
        *refusal = file.refusal();
    if (!file.valid())
        return false;
    if (file.write(content.data(), content.size(), error) != content.size())
        return false;
    const bool committed = file.commit(error);
    if (refusal != nullptr)
        *refusal = file.refusal();
    return committed;
}

// A socket file at path, kept while the descriptor is open.
int makeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

}  // namespace

class SafeReplaceTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        // Absolute: a link's relative target is taken from the link's folder.
        folder = fs::absolute(workDir() / "saves");
        elsewhere = fs::absolute(workDir() / "dotfiles");
        fs::create_directories(folder);
        fs::create_directories(elsewhere);
    }

    fs::path folder;
    fs::path elsewhere;
};

TEST_F(SafeReplaceTest, WhatIsNotARegularFileTheUserMayWriteIsRefusedAndLeftAsItWas) {
    ::umask(022);
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0644), 0);
    const bool haveDevice = ::mknod((folder / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    // A socket's path must fit in 108 bytes: made from inside its folder.
    const fs::path working = fs::current_path();
    fs::current_path(folder);
    const int socket = makeSocket("socket");
    fs::current_path(working);
    fs::create_directory(folder / "folder");
    writeFile(folder / "readonly.hv", "kept\r\n");
    fs::permissions(folder / "readonly.hv", static_cast<fs::perms>(0444));
    fs::create_symlink("pipe", folder / "to-pipe.hv");
    fs::create_symlink("/dev/null", folder / "to-null.hv");
    fs::create_symlink("gone.hv", folder / "dangling.hv");
    fs::create_symlink("loop-b", folder / "loop-a");
    fs::create_symlink("loop-a", folder / "loop-b");
    writeFile(elsewhere / "readonly.hv", "kept too\r\n");
    fs::permissions(elsewhere / "readonly.hv", static_cast<fs::perms>(0400));
    fs::create_symlink(elsewhere / "readonly.hv", folder / "to-readonly.hv");
    const std::string f = folder.string() + "/";

    struct Case {
        std::string name;
        std::string refusal;
    };
    std::vector<Case> cases = {
        {"pipe", "it is a named pipe, not a regular file"},
        {"socket", "it is a socket, not a regular file"},
        {"folder", "it is a folder, not a file"},
        {"folder/", "it names a folder, not a file"},
        {"readonly.hv", "it is read-only (mode 0444)"},
        {"to-pipe.hv",
         "it is a link to \"" + f + "pipe\", which is a named pipe, not a regular file"},
        {"to-null.hv",
         "it is a link to \"/dev/null\", which is a character device, not a regular "
         "file"},
        {"dangling.hv", "it is a link to \"" + f + "gone.hv\", which does not exist"},
        {"loop-a", "it leads through more than 40 links (Too many levels of symbolic links)"},
        {"to-readonly.hv", "it is a link to \"" + elsewhere.string() +
                               "/readonly.hv\", which is read-only (mode 0400)"},
        {"missing/unit.hv", "the folder \"" + f + "missing\" does not exist"},
    };
    if (haveDevice)
        cases.push_back({"null", "it is a character device, not a regular file"});
    const Listing before = listing(folder);
    const Listing elsewhereBefore = listing(elsewhere);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int error = 0;
        EXPECT_EQ(SafeReplaceFile::refusalFor(f + c.name, error), c.refusal);
        EXPECT_NE(error, 0);
        std::string refusal;
        EXPECT_FALSE(replace(f + c.name, "new\r\n", &refusal));
        EXPECT_EQ(refusal, c.refusal);
    }
    EXPECT_EQ(listing(folder), before);
    EXPECT_EQ(listing(elsewhere), elsewhereBefore);
    ::close(socket);
    if (!haveDevice)
        GTEST_SKIP() << "no device node could be made here; the rest was checked";
}

// Run as root, the system's own /dev/null is no file to save into.
TEST_F(SafeReplaceTest, TheSystemsNullDeviceIsNeverReplaced) {
    struct stat before {};
    ASSERT_EQ(::stat("/dev/null", &before), 0);
    std::string refusal;
    EXPECT_FALSE(replace("/dev/null", "new\r\n", &refusal));
    EXPECT_EQ(refusal, "it is a character device, not a regular file");
    struct stat after {};
    ASSERT_EQ(::stat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, makedev(1, 3));
}

// Another user's file that its owner has not opened to others stays theirs, also for root;
// one they let others write is replaced and stays theirs where the process may keep it so.
TEST_F(SafeReplaceTest, AnotherUsersFileIsReplacedOnlyWhereItsModeLetsTheUserWriteIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    constexpr uid_t kOther = 54321;
    writeFile(folder / "theirs.hv", "their settings\r\n");
    fs::permissions(folder / "theirs.hv", static_cast<fs::perms>(0644));
    ASSERT_EQ(::chown((folder / "theirs.hv").c_str(), kOther, kOther), 0);
    writeFile(folder / "shared.hv", "shared settings\r\n");
    fs::permissions(folder / "shared.hv", static_cast<fs::perms>(0666));
    ASSERT_EQ(::chown((folder / "shared.hv").c_str(), kOther, kOther), 0);

    std::string refusal;
    EXPECT_FALSE(replace(folder / "theirs.hv", "new\r\n", &refusal));
    EXPECT_EQ(refusal,
              "it is a file of another user (uid 54321, mode 0644) that you may not write");
    EXPECT_EQ(readFile(folder / "theirs.hv"), "their settings\r\n");

    EXPECT_TRUE(replace(folder / "shared.hv", "new\r\n", &refusal)) << refusal;
    EXPECT_EQ(readFile(folder / "shared.hv"), "new\r\n");
    struct stat status {};
    ASSERT_EQ(::stat((folder / "shared.hv").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kOther);
    EXPECT_EQ(status.st_gid, kOther);
    EXPECT_EQ(status.st_mode & 07777, 0666u);
    EXPECT_EQ(listing(folder).size(), 2u);
}

TEST_F(SafeReplaceTest, NothingIsWrittenIntoAFolderEveryUserMayWrite) {
    fs::permissions(folder, static_cast<fs::perms>(01777));
    writeFile(folder / "unit.hv", "previous\r\n");
    const Listing before = listing(folder);
    for (const std::string name : {"unit.hv", "new.hv"}) {
        std::string refusal;
        EXPECT_FALSE(replace(folder / name, "new\r\n", &refusal));
        EXPECT_EQ(refusal, "every user may write in its folder \"" + folder.string() +
                               "\", so someone else could put something in its place; choose "
                               "a folder of your own");
    }
    // A link kept in a folder of the user's own that leads into such a folder is no way round.
    fs::create_symlink(folder / "unit.hv", elsewhere / "unit.hv");
    EXPECT_FALSE(replace(elsewhere / "unit.hv", "new\r\n"));
    EXPECT_EQ(listing(folder), before);
}

// What a plain user meets: a folder they may not write, and another user's file in a folder
// of their own (which the system alone would let them rename over). Run as root, the checks
// run in a child process that has become a plain user.
TEST_F(SafeReplaceTest, AsAPlainUserAFolderTheyMayNotWriteAndAnotherUsersFileAreRefused) {
    const bool asRoot = ::geteuid() == 0;
    constexpr uid_t kPlain = 65534;
    constexpr uid_t kOther = 54321;
    const fs::path locked = folder / "locked";
    fs::create_directory(locked);
    writeFile(locked / "unit.hv", "previous\r\n");
    writeFile(folder / "theirs.hv", "their settings\r\n");
    fs::permissions(folder / "theirs.hv", static_cast<fs::perms>(0644));
    if (asRoot) {
        // The child must reach the test's folder, and own the folder it saves into.
        fs::permissions(root(), static_cast<fs::perms>(0711));
        for (const fs::path& path : {folder, locked, locked / "unit.hv"})
            ASSERT_EQ(::chown(path.c_str(), kPlain, kPlain), 0);
        ASSERT_EQ(::chown((folder / "theirs.hv").c_str(), kOther, kOther), 0);
    }
    fs::permissions(locked, static_cast<fs::perms>(0500));
    const Listing before = listing(folder);
    const Listing lockedBefore = listing(locked);

    struct Case {
        fs::path path;
        std::string refusal;
    };
    std::vector<Case> cases = {
        {locked / "unit.hv", "its folder \"" + locked.string() +
                                 "\" cannot be written (Permission denied), so it cannot be "
                                 "replaced safely"},
        {locked / "new.hv",
         "its folder \"" + locked.string() + "\" cannot be written (Permission denied)"},
    };
    if (asRoot) {
        cases.push_back({folder / "theirs.hv",
                         "it is a file of another user (uid 54321, mode 0644) that you may not "
                         "write"});
    }
    const auto check = [&] {
        int wrong = 0;
        for (const Case& c : cases) {
            std::string refusal;
            if (replace(c.path, "new\r\n", &refusal) || refusal != c.refusal) {
                std::fprintf(stderr, "%s: %s\n", c.path.c_str(), refusal.c_str());
                ++wrong;
            }
        }
        return wrong;
    };
    if (!asRoot) {
        EXPECT_EQ(check(), 0);
    } else {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kPlain) != 0 || ::setuid(kPlain) != 0)
                ::_exit(100);
            ::_exit(check());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(listing(locked), lockedBefore);
    EXPECT_EQ(listing(folder), before);
    fs::permissions(locked, static_cast<fs::perms>(0700));
}

// Dotfiles kept in another folder stay linked: the link's target is replaced in its own
// folder, keeps its mode, and the link still leads to it.
TEST_F(SafeReplaceTest, ALinkIsFollowedAndItsTargetReplacedInItsOwnFolder) {
    writeFile(elsewhere / "unit.hv", "previous\r\n");
    fs::permissions(elsewhere / "unit.hv", static_cast<fs::perms>(0640));
    fs::create_symlink("../dotfiles/unit.hv", folder / "unit.hv");
    fs::create_symlink(folder / "unit.hv", folder / "second-link.hv");

    ASSERT_TRUE(replace(folder / "second-link.hv", "new settings\r\n"));
    EXPECT_EQ(readFile(elsewhere / "unit.hv"), "new settings\r\n");
    EXPECT_EQ(modeOf(elsewhere / "unit.hv"), 0640u);
    EXPECT_TRUE(fs::is_symlink(folder / "unit.hv"));
    EXPECT_EQ(fs::read_symlink(folder / "unit.hv"), "../dotfiles/unit.hv");
    EXPECT_EQ(fs::read_symlink(folder / "second-link.hv"), folder / "unit.hv");
    EXPECT_EQ(listing(folder).size(), 2u);
    EXPECT_EQ(listing(elsewhere).size(), 1u);
}

TEST_F(SafeReplaceTest, ModesOfNewAndReplacedFiles) {
    ::umask(027);
    ASSERT_TRUE(replace(folder / "new.hv", "a\r\n"));
    EXPECT_EQ(modeOf(folder / "new.hv"), 0640u);
    writeFile(folder / "old.hv", "b\r\n");
    fs::permissions(folder / "old.hv", static_cast<fs::perms>(0604));
    ASSERT_TRUE(replace(folder / "old.hv", "c\r\n"));
    EXPECT_EQ(modeOf(folder / "old.hv"), 0604u);
    EXPECT_EQ(readFile(folder / "old.hv"), "c\r\n");
}

// A process killed while it writes leaves nothing beside the file where the file system has
// unnamed files; a named leftover (killed between naming and renaming, or on a file system
// without them) is removed by the next replacement of the same file, and nothing else is.
TEST_F(SafeReplaceTest, KilledWhileWritingLeavesNothingAndLeftoversOfItsOwnAreRemovedNextTime) {
    writeFile(folder / "unit.hv", "previous\r\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int error = 0;
        SafeReplaceFile file = SafeReplaceFile::create((folder / "unit.hv").string(), error);
        file.write("half of i", 9, error);
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    if (unnamedFilesIn(folder)) {
        EXPECT_EQ(listing(folder).size(), 1u);
    }
    EXPECT_EQ(readFile(folder / "unit.hv"), "previous\r\n");

    writeFile(folder / ".unit.hv.aB3dE9", "GLOBAL_SETTINGS\r\n");  // ours: goes
    writeFile(folder / ".unit.hv.backup7", "seven letters\r\n");   // another pattern
    writeFile(folder / ".unit.hv.bak", "three letters\r\n");       // another pattern
    writeFile(folder / ".other.hv.aB3dE9", "another file's\r\n");  // another file's
    writeFile(elsewhere / "precious", "precious\r\n");
    fs::create_symlink(elsewhere / "precious", folder / ".unit.hv.Link00");  // never a link
    fs::create_directory(folder / ".unit.hv.Fold00");                        // never a folder
    const std::function<void()> giveAway = [&] {
        writeFile(folder / ".unit.hv.Their0", "another user's\r\n");
        ASSERT_EQ(::chown((folder / ".unit.hv.Their0").c_str(), 54321, 54321), 0);
    };
    if (::geteuid() == 0)
        giveAway();
    Listing expected = listing(folder);
    expected.erase(".unit.hv.aB3dE9");

    ASSERT_TRUE(replace(folder / "unit.hv", "new\r\n"));
    expected["unit.hv"].content = "new\r\n";
    Listing after = listing(folder);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(readFile(elsewhere / "precious"), "precious\r\n");
}

TEST_F(SafeReplaceTest, AFileThatBecomesAPipeBeforeTheRenameIsNotReplaced) {
    writeFile(folder / "unit.hv", "previous\r\n");
    int error = 0;
    SafeReplaceFile file = SafeReplaceFile::create((folder / "unit.hv").string(), error);
    ASSERT_TRUE(file.valid());
    file.write("new\r\n", 5, error);
    fs::remove(folder / "unit.hv");
    ASSERT_EQ(::mkfifo((folder / "unit.hv").c_str(), 0644), 0);
    EXPECT_FALSE(file.commit(error));
    EXPECT_EQ(file.refusal(), "it has become a named pipe meanwhile");
    EXPECT_TRUE(fs::is_fifo(folder / "unit.hv"));
    EXPECT_EQ(listing(folder).size(), 1u);
}
