#pragma once
#include <cstdio>

struct CliOptions;

// qor-cli history: the jobs of the history (jobs/JobHistory.h), newest first, as a table
// (when, command, unit and serial, version before and after, outcome, duration; a job whose
// end line is missing is marked INTERRUPTED), or under --json one object holding each job's
// record. --serial S keeps the jobs of that unit, --limit N the newest N. Needs no unit.
int RunHistoryCommand(const CliOptions& options, std::FILE* out, std::FILE* err);
