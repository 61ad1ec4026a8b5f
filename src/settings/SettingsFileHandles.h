#pragma once
#include "support/BlockReadFile.h"
#include "support/SafeReplace.h"

// A settings file opened for reading (the reader looks at one byte at a time).
using SettingsReadFile = BlockReadFile;

// A settings file being written: the bytes go to a temporary file in the target's folder, and
// only commit() puts them in place, so a save that fails part-way leaves the previous file as
// it was and no partial file behind. Destroying an uncommitted handle discards what was
// written. Only what the user could have written in place is replaced (see SafeReplaceFile).
using SettingsWriteFile = SafeReplaceFile;
