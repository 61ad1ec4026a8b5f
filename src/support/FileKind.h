#pragma once
#include <sys/types.h>

#include <string>

// What kind of file a mode describes, in words for the user: "a named pipe", "a character
// device", "a block device", "a socket", "a folder", "a link", "a regular file".
std::string FileKindName(mode_t mode);
