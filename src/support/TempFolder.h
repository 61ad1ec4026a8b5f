#pragma once
#include <string>

// The system's temporary folder, ${TMPDIR:-/tmp}, always ending in '/'.
std::string SystemTempPath();
