/*
 * Reads TMPDIR on each call; unset or empty both give "/tmp/".
 */
#include "support/TempFolder.h"

#include <cstdlib>

std::string SystemTempPath() {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = tmp && *tmp ? tmp : "/tmp";
    if (path.back() != '/')
        path += '/';
    return path;
}
