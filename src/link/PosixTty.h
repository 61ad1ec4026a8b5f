#pragma once
#include <sys/stat.h>
#include <termios.h>

#include <memory>
#include <string>

#include "link/SerialBackend.h"

// A real serial device or a pseudo-terminal, through termios and poll. The device is held for
// exclusive use (TIOCEXCL and an advisory lock), so that a second program, or a second port
// object in this one, cannot talk on the same line at the same time.
class PosixTty final : public SerialBackend {
  public:
    // Why a device did not open: the system's error number, and the reason in words a
    // technician can act on.
    struct OpenFailure {
        int error = 0;
        std::string text;
    };

    // Opens path for exclusive use; nullptr with the reason in *failure.
    static std::unique_ptr<PosixTty> open(const std::string& path, OpenFailure* failure);
    ~PosixTty() override;

    PosixTty(const PosixTty&) = delete;
    PosixTty& operator=(const PosixTty&) = delete;

    int configure(const LineSettings& settings) override;
    size_t write(const uint8_t* data, size_t count, int64_t timeoutUs) override;
    size_t read(uint8_t* buffer, size_t count, const ReadTimeouts& timeouts) override;
    LineKind kind() const override {
        return pseudoTerminal_ ? LineKind::PseudoTerminal : LineKind::Device;
    }

  private:
    PosixTty(int fd, bool pseudoTerminal) : fd_(fd), pseudoTerminal_(pseudoTerminal) {}

    // Waits until the bytes handed to the driver have left it, or the deadline passes;
    // returns how many are still waiting.
    size_t waitForOutput(int64_t deadlineUs) const;

    int fd_;
    bool pseudoTerminal_;
    LineSettings settings_;
    // The device's settings as found at open, put back at close: a terminal given as the
    // port (--device /dev/tty) must not be left raw and without echo.
    termios original_{};
    bool haveOriginal_ = false;
};

// Why path could not be opened, given the system's error number: the path, the system's
// reason and what to do about it.
std::string describeOpenFailure(const std::string& path, int error);

// Whether error says there is no device under the name, so that the name itself is wrong.
bool isMissingDevice(int error);

// Who may open a device the user was refused, as its owner, group and mode bits say: the
// group when the group may read and write it, else its owner alone, or nobody but root.
// Empty when the mode bits would let anyone in (the refusal came from elsewhere).
std::string permissionAdvice(const struct stat& device);
