/*
 * Prints formatted lines on standard error while one process-wide atomic switch, off at start, is
 * on; a line sent while it is off is dropped.
 */
#include "support/DebugOutput.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<bool> g_debugOutputEnabled{false};
}  // namespace

void SetDebugOutputEnabled(bool enabled) {
    g_debugOutputEnabled.store(enabled);
}

bool DebugOutputEnabled() {
    return g_debugOutputEnabled.load();
}

void DebugOutput(const char* format, ...) {
    if (!DebugOutputEnabled())
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}
