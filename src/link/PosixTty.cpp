#include "link/PosixTty.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "support/LineTiming.h"

namespace {

// Device numbers of the Unix98 pseudo-terminal slaves (/dev/pts/N).
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

// The group that owns serial devices on Debian; named when the device's owner and mode
// cannot be read.
constexpr const char* kUsualSerialGroup = "dialout";

struct SpeedCode {
    uint32_t baud;
    speed_t code;
};
constexpr SpeedCode kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

int64_t monotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

timespec toTimespec(int64_t us) {
    if (us < 0)
        us = 0;
    return timespec{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
}

void sleepUntil(int64_t deadlineUs) {
    for (int64_t now = monotonicUs(); now < deadlineUs; now = monotonicUs()) {
        const timespec wait = toTimespec(deadlineUs - now);
        nanosleep(&wait, nullptr);
    }
}

enum class Ready { Yes, TimedOut, Broken };

// Waits for the events on fd until the deadline. Broken: the device hung up or failed, so
// nothing more will come through it.
Ready waitFor(int fd, short events, int64_t deadlineUs) {
    for (;;) {
        // A deadline already passed still looks once: a read that takes only what is waiting
        // (a time-out of 0) must see what is there.
        const int64_t now = monotonicUs();
        pollfd watched{fd, events, 0};
        const timespec wait = toTimespec(deadlineUs - now);
        const int result = ppoll(&watched, 1, &wait, nullptr);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return Ready::Broken;
        }
        if (result == 0) {
            // The loop checks the deadline against the clock.
            if (monotonicUs() >= deadlineUs)
                return Ready::TimedOut;
            continue;
        }
        return (watched.revents & events) != 0 ? Ready::Yes : Ready::Broken;
    }
}

bool isPseudoTerminal(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    const unsigned majorNumber = major(info.st_rdev);
    return majorNumber >= kPtySlaveMajorFirst && majorNumber <= kPtySlaveMajorLast;
}

std::string groupName(gid_t id) {
    group entry{};
    group* found = nullptr;
    char buffer[1024];
    if (getgrgid_r(id, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->gr_name;
    return std::to_string(id);
}

std::string userName(uid_t id) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(id, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    return std::to_string(id);
}

std::string groupMembershipAdvice(const std::string& group) {
    return "the user must be a member of the group '" + group +
           "' that owns the device (add the user to it, then log in again)";
}

// The permission bits as ls -l and chmod show them, e.g. "0600".
std::string octalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The device's settings as termios words; false when the platform cannot make them.
bool toTermios(const LineSettings& settings, termios& out) {
    const auto speed = std::find_if(std::begin(kSpeeds), std::end(kSpeeds),
                                    [&](const SpeedCode& s) { return s.baud == settings.baud; });
    if (speed == std::end(kSpeeds))
        return false;

    tcflag_t size = 0;
    switch (settings.byteSize) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            return false;
    }
    tcflag_t parity = 0;
    switch (settings.parity) {
        case 0:
            break;
        case 1:
            parity = PARENB | PARODD;
            break;
        case 2:
            parity = PARENB;
            break;
        case 3:
            parity = PARENB | CMSPAR | PARODD;
            break;  // mark
        case 4:
            parity = PARENB | CMSPAR;
            break;  // space
        default:
            return false;
    }
    tcflag_t stop = 0;
    switch (settings.stopBits) {
        case 0:
            break;
        case 2:
            stop = CSTOPB;
            break;
        default:
            return false;  // one and a half stop bits cannot be asked of termios
    }

    // Every word is written from scratch, whatever the device held before: raw bytes, no
    // echo, no translation, no flow control of either kind, modem status lines ignored.
    out = termios{};
    out.c_iflag = parity != 0 ? INPCK : 0;
    out.c_oflag = 0;
    out.c_lflag = 0;
    out.c_cflag = CREAD | CLOCAL | size | parity | stop;
    out.c_cc[VMIN] = 0;
    out.c_cc[VTIME] = 0;
    cfsetispeed(&out, speed->code);
    cfsetospeed(&out, speed->code);
    return true;
}

// Whether the device took the settings: tcsetattr succeeds when any part of a change did.
// A pseudo-terminal always carries 8-bit bytes without parity, and that is not a refusal:
// there is no line whose framing could disagree with the unit.
bool applied(const termios& wanted, const termios& actual, bool pseudoTerminal) {
    tcflag_t mask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    if (pseudoTerminal)
        mask &= ~(CSIZE | PARENB);
    return (wanted.c_cflag & mask) == (actual.c_cflag & mask) &&
           cfgetospeed(&wanted) == cfgetospeed(&actual) &&
           cfgetispeed(&wanted) == cfgetispeed(&actual);
}

}  // namespace

std::string permissionAdvice(const struct stat& device) {
    constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
    constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
    constexpr mode_t kOthersReadWrite = S_IROTH | S_IWOTH;
    constexpr uid_t kRoot = 0;
    const mode_t mode = device.st_mode;
    if ((mode & kOthersReadWrite) == kOthersReadWrite)
        return {};
    if ((mode & kGroupReadWrite) == kGroupReadWrite)
        return groupMembershipAdvice(groupName(device.st_gid));
    // Joining the group would not help: it may not read and write the device.
    const std::string mayOpen =
        (mode & kOwnerReadWrite) == kOwnerReadWrite && device.st_uid != kRoot
            ? "only its owner, the user '" + userName(device.st_uid) + "',"
            : "nobody but root";
    return mayOpen + " may open the device (mode " + octalMode(mode) + ")";
}

bool isMissingDevice(int error) {
    return error == ENOENT || error == ENXIO || error == ENODEV;
}

std::string describeOpenFailure(const std::string& path, int error) {
    std::string text = path + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) {
        struct stat info {};
        const std::string advice = stat(path.c_str(), &info) == 0
                                       ? permissionAdvice(info)
                                       : groupMembershipAdvice(kUsualSerialGroup);
        if (!advice.empty())
            text += "; " + advice;
    } else if (error == EBUSY || error == EWOULDBLOCK) {
        text += "; the port is in use by another program";
    } else if (isMissingDevice(error)) {
        text += "; no such serial device";
    } else if (error == ENOTTY) {
        text += "; this is not a serial device";
    }
    return text;
}

std::unique_ptr<PosixTty> PosixTty::open(const std::string& path, OpenFailure* failure) {
    auto fail = [&](int error, int fd) -> std::unique_ptr<PosixTty> {
        if (fd >= 0)
            ::close(fd);
        if (failure)
            *failure = OpenFailure{error, describeOpenFailure(path, error)};
        return nullptr;
    };
    // Non-blocking, so that opening does not wait for a carrier and reads and writes can be
    // bounded by poll.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno, -1);
    if (!isatty(fd))
        return fail(ENOTTY, fd);
    // TIOCEXCL keeps out other users' programs but not root's; the lock keeps out every
    // program that asks for it, this one included.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno, fd);
    ioctl(fd, TIOCEXCL);
    std::unique_ptr<PosixTty> tty(new PosixTty(fd, isPseudoTerminal(fd)));
    tty->haveOriginal_ = tcgetattr(fd, &tty->original_) == 0;
    return tty;
}

PosixTty::~PosixTty() {
    if (haveOriginal_)
        tcsetattr(fd_, TCSANOW, &original_);
    // The exclusive flag can outlive this descriptor (a pseudo-terminal keeps it while its
    // master is open), which would lock this very program out at the next open.
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
}

int PosixTty::configure(const LineSettings& settings) {
    termios wanted{};
    if (!toTermios(settings, wanted))
        return EINVAL;
    if (tcsetattr(fd_, TCSANOW, &wanted) != 0)
        return errno;
    termios actual{};
    if (tcgetattr(fd_, &actual) != 0)
        return errno;
    if (!applied(wanted, actual, pseudoTerminal_))
        return EINVAL;

    // Clear DTR and RTS, which the system raises at open. A pseudo-terminal has no modem
    // lines.
    const int lines = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(fd_, TIOCMBIC, &lines) != 0 && errno != ENOTTY && errno != EINVAL)
        return errno;

    // Many USB adapters hold received bytes for their latency timer (often 16 ms) unless
    // asked for low latency, which would hold every one-byte acknowledgement of a transfer.
    // Drivers without the request are fine as they are.
    serial_struct serial{};
    if (ioctl(fd_, TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY) == 0) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ioctl(fd_, TIOCSSERIAL, &serial);
    }
    settings_ = settings;
    return 0;
}

size_t PosixTty::write(const uint8_t* data, size_t count, int64_t timeoutUs) {
    const int64_t started = monotonicUs();
    const int64_t deadline = started + timeoutUs;
    size_t handedOver = 0;
    while (handedOver < count) {
        const ssize_t written = ::write(fd_, data + handedOver, count - handedOver);
        if (written > 0) {
            handedOver += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno != EAGAIN)
            break;
        if (waitFor(fd_, POLLOUT, deadline) != Ready::Yes)
            break;
    }
    const size_t waiting = waitForOutput(deadline);
    if (handedOver < count || waiting > 0) {
        // Bytes that missed the deadline must not trickle out later into the next exchange.
        tcflush(fd_, TCOFLUSH);
    } else {
        // The driver's queue does not count what the UART's FIFO still holds, and a
        // pseudo-terminal counts nothing at all: the last byte is on the line no sooner than
        // the run's wire time after the first was handed over. Without this the reply's
        // time-out would start while a long packet is still crossing.
        sleepUntil(
            std::min(deadline, started + lineTimeUs(settings_, static_cast<int64_t>(count))));
    }
    return handedOver - std::min(waiting, handedOver);
}

size_t PosixTty::waitForOutput(int64_t deadlineUs) const {
    // A write counts as done when its bytes are on the line, so that the reply's time-out
    // starts after the unit got the whole request. The driver's queue empties at the line
    // rate, so sleeping for what is queued is enough: no flow control can stall it.
    const int64_t characterUs = characterTimeUs(settings_);
    for (;;) {
        int queued = 0;
        if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return 0;
        const int64_t now = monotonicUs();
        if (now >= deadlineUs)
            return static_cast<size_t>(queued);
        sleepUntil(std::min(deadlineUs, now + std::max<int64_t>(characterUs * queued, 1000)));
    }
}

size_t PosixTty::read(uint8_t* buffer, size_t count, const ReadTimeouts& timeouts) {
    const int64_t totalDeadline = monotonicUs() + timeouts.totalUs;
    int64_t lastByteUs = 0;
    size_t got = 0;
    while (got < count) {
        const int64_t deadline =
            got == 0 ? totalDeadline : std::min(totalDeadline, lastByteUs + timeouts.intervalUs);
        const Ready ready = waitFor(fd_, POLLIN, deadline);
        if (ready == Ready::TimedOut)
            break;
        if (ready == Ready::Yes) {
            const ssize_t n = ::read(fd_, buffer + got, count - got);
            if (n > 0) {
                got += static_cast<size_t>(n);
                lastByteUs = monotonicUs();
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
        }
        // The device hung up or failed: nothing more can come, but the caller's timing stays
        // that of a silent line rather than a spin of instant empty reads.
        sleepUntil(deadline);
        break;
    }
    return got;
}
