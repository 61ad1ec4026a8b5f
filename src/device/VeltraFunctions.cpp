#include "device/VeltraFunctions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/Clock.h"
#include "support/DebugLog.h"

namespace {
// Waits sleep in slices this long and dispatch at most one event before each.
constexpr uint32_t kPumpSliceMs = 10;
constexpr int64_t kUsPerMs = 1000;
}  // namespace

CVeltraFunctions::CVeltraFunctions(SessionState& state, CDebugLog& log, Clock& clock,
                                   Cprotocol& protocol, CDLprotocol& dlProtocol)
    : state_(state), log_(log), clock_(clock), protocol_(protocol), dlProtocol_(dlProtocol) {}

void CVeltraFunctions::logFunction(const char* name) {
    log_.Log("FUNCTION", name);
}

void CVeltraFunctions::PumpMessages(uint32_t milliseconds) {
    state_.observer().pauseStarted(milliseconds);
    // The slices end at deadlines counted from the start: the pause lasts what it says.
    int64_t deadlineUs = clock_.nowUs();
    while (milliseconds != 0) {
        state_.observer().dispatchPendingEvent();
        const uint32_t slice = std::min(milliseconds, kPumpSliceMs);
        deadlineUs += int64_t{slice} * kUsPerMs;
        clock_.sleepUntilUs(deadlineUs);
        milliseconds -= slice;
    }
}

bool CVeltraFunctions::stopRequested() {
    state_.observer().dispatchPendingEvent();
    return state_.m_Command.g_AbortRequested;
}

uint32_t CVeltraFunctions::GetFileLength(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat info {};
    uint32_t length = 0;
    // A folder opens for reading here but is no file with a length.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        length = static_cast<uint32_t>(static_cast<uint64_t>(info.st_size));
    ::close(fd);
    return length;
}
