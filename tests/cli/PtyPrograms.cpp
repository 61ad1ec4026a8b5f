/*
 * Runs the simulator and the command-line tool as child processes and collects what they write
 * through pipes. startSim takes the simulator's first output line as its terminal path and keeps
 * the process id and the pipe's read end in simPid_ and simOut_; stopSim or TearDown later uses
 * both to end and reap it. runCli runs one tool process to its end while the simulator answers in
 * the background. Call stopSim before a second startSim, which overwrites both fields without
 * releasing them.
 */
#include "PtyPrograms.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {

// The longest a simulated unit stays up: far beyond any run here, short of a hung test.
constexpr const char* kSimLifeSeconds = "120";

std::string program(const char* name) {
    return std::string(QOR_BIN_DIR) + "/" + name;
}

// Runs only in a forked child. The argv pointers borrow from path and args, which live until execv
// replaces the process. If execv fails, _exit gives status 127 without running the exit handlers
// copied from the test process.
[[noreturn]] void exec(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
}

}  // namespace

void PtyProgramsTest::TearDown() {
    if (simPid_ > 0) {
        ::kill(simPid_, SIGTERM);
        ::waitpid(simPid_, nullptr, 0);
    }
    if (simOut_ >= 0)
        ::close(simOut_);
    QorTest::TearDown();
}

std::string PtyProgramsTest::startSim(const std::vector<std::string>& options) {
    int out[2];
    if (::pipe(out) != 0)
        return "";
    std::vector<std::string> args{"--no-stdin", "--exit-after", kSimLifeSeconds};
    args.insert(args.end(), options.begin(), options.end());
    simPid_ = ::fork();
    if (simPid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        exec(program("qor-sim"), args);
    }
    ::close(out[1]);
    simOut_ = out[0];
    std::string path;
    char c;
    // Reading byte by byte leaves everything after the newline in the pipe for stopSim. End of
    // file also stops the loop, so a failed exec gives "".
    while (::read(simOut_, &c, 1) == 1 && c != '\n')
        path += c;
    return path;
}

std::string PtyProgramsTest::stopSim() {
    std::string report;
    if (simPid_ <= 0)
        return report;
    ::kill(simPid_, SIGTERM);
    char buffer[4096];
    ssize_t n = 0;
    // Draining to end of file comes before waitpid: a report larger than the pipe's buffer would
    // otherwise block the simulator forever.
    while ((n = ::read(simOut_, buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<size_t>(n));
    ::waitpid(simPid_, nullptr, 0);
    simPid_ = -1;
    ::close(simOut_);
    simOut_ = -1;
    return report;
}

Finished PtyProgramsTest::runCli(const std::vector<std::string>& args,
                                 const std::function<void(pid_t, const std::string&)>& onErr) {
    Finished result;
    int out[2];
    int err[2];
    if (::pipe(out) != 0)
        return result;
    if (::pipe(err) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(err[0]);
        exec(program("qor-cli"), args);
    }
    ::close(out[1]);
    ::close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up sets revents too, so read then returns 0 and the pipe is retired; poll
            // skips entries whose fd is -1.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[1024];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            texts[i]->append(buffer, static_cast<size_t>(n));
            if (i == 1 && onErr)
                onErr(pid, result.err);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}
