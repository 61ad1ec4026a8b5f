#pragma once
#include <cstdio>
#include <string>

struct CliOptions;

// qor-cli's own look at the file its command names, before the unit is asked anything: a
// bundle, or a settings file to restore, must be a regular file that can be read; the file to
// save must be one the save may write (an existing folder that may be written, and what the
// save's own rule allows). A command learns of a missing file only after it has connected
// (and a save after it has read the unit for half a minute); this says so at once. The
// commands keep their own checks: the file may change between this look and their use.

// Why the file the command line names cannot be used, as the line to show (the file and the
// reason, as the command itself would say it); empty when it can or the command takes none.
std::string CliFileProblem(const CliOptions& options);

// Shows the problem, if any, on err as one line; true when there was none.
bool CliFileUsable(const CliOptions& options, std::FILE* err);
