#pragma once
#include <cstdio>

#include "support/DebugLog.h"

// The source module the workflows' error records name: the main dialog's, where service staff
// know these steps from.
constexpr const char* kDialogErrorSource = "qorDlg";

// The log record of a failed step, as service staff know it from earlier versions of this
// program: the tag names the source module and a fixed line number, the text the condition
// that failed.
inline void LogErrorRecord(CDebugLog& log, const char* source, int line, const char* condition) {
    char tag[64];
    std::snprintf(tag, sizeof tag, "ERROR (%s, Line %d)", source, line);
    log.Log(tag, condition);
}
