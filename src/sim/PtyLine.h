#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/SerialPeer.h"

// The unit's end of a pseudo-terminal: the program under test opens the slave device as its
// serial port. We hold a slave descriptor of our own so that the master never sees a hang-up
// while the program closes and reopens the port, and so that the line settings the program
// made stay readable (tcgetattr on the slave).
class PtyLine {
  public:
    PtyLine() = default;
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // Creates the pair; false with a message in error when the system refuses.
    bool open(std::string& error);
    const std::string& slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }

    // The line settings as the program last set them.
    LineSettings settings() const;

    // Non-blocking; -1 on error, 0 when nothing is there.
    long readSome(uint8_t* buffer, size_t max);
    // Writes all of it (the program may be slow to read); false on error.
    bool writeAll(const uint8_t* data, size_t count);

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};
