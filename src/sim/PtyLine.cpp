/*
 * Sets up a pseudo-terminal pair and moves bytes through the master, while the line settings are
 * read from the slave. open() has to succeed before the other calls are of use; it stores both
 * descriptors, and the destructor closes whichever were opened, also after a failed open(). The
 * master is made non-blocking, so readSome() returns at once and writeAll() has to wait for room
 * itself.
 */
#include "sim/PtyLine.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct BaudEntry {
    speed_t code;
    uint32_t baud;
};
constexpr BaudEntry kBauds[] = {{B300, 300},     {B600, 600},      {B1200, 1200},   {B2400, 2400},
                                {B4800, 4800},   {B9600, 9600},    {B19200, 19200}, {B38400, 38400},
                                {B57600, 57600}, {B115200, 115200}};
constexpr int kWriteWaitMs = 1000;

}  // namespace

PtyLine::~PtyLine() {
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

bool PtyLine::open(std::string& error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The slave can be opened only once grantpt and unlockpt have gone through, hence this order.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* name = ::ptsname(master_);
    if (name == nullptr) {
        error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
        error = "cannot open " + slavePath_ + ": " + std::strerror(errno);
        return false;
    }
    // Raw until the program sets its own mode: no echo, no line editing, no CR/LF changes.
    termios tio{};
    if (::tcgetattr(slave_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
}

LineSettings PtyLine::settings() const {
    LineSettings s;
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0)
        return s;
    const speed_t speed = ::cfgetospeed(&tio);
    // A speed outside the table leaves the default baud of LineSettings in place.
    for (const BaudEntry& entry : kBauds) {
        if (entry.code == speed)
            s.baud = entry.baud;
    }
    s.byteSize = (tio.c_cflag & CSIZE) == CS7 ? 7 : 8;
    if (tio.c_cflag & PARENB) {
        // CMSPAR changes the meaning of PARODD: with it 3 is mark and 4 is space, without it 1 is
        // odd and 2 is even.
        const bool odd = tio.c_cflag & PARODD;
        s.parity = (tio.c_cflag & CMSPAR) ? (odd ? 3 : 4) : (odd ? 1 : 2);
    }
    // 0 stands for one stop bit, not for none.
    s.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 0;
    return s;
}

long PtyLine::readSome(uint8_t* buffer, size_t max) {
    // Linux reports EIO on the master when no slave is open; it counts as nothing to read, like an
    // empty line.
    const ssize_t n = ::read(master_, buffer, max);
    if (n < 0)
        return (errno == EAGAIN || errno == EINTR || errno == EIO) ? 0 : -1;
    return n;
}

bool PtyLine::writeAll(const uint8_t* data, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(master_, data, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return false;
            // The limit holds for each wait, not for the whole call. Bytes written before a
            // timeout stay sent although the result is false.
            pollfd p{master_, POLLOUT, 0};
            // Nobody reads the line for a long time: what the unit says is lost, as on a cable.
            if (::poll(&p, 1, kWriteWaitMs) <= 0)
                return false;
            continue;
        }
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}
