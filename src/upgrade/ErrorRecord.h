#pragma once
#include <cstdio>

#include "support/DebugLog.h"

// The log record of a failed workflow step, as service staff know it from earlier versions of
// this program: the tag names the dialog's source module and a fixed line number, the text the
// condition that failed.
inline void LogErrorRecord(CDebugLog& log, int line, const char* condition) {
    char tag[64];
    std::snprintf(tag, sizeof tag, "ERROR (%s, Line %d)", "qorDlg", line);
    log.Log(tag, condition);
}
