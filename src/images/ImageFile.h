#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "support/BlockReadFile.h"

// Characters of one image line that a reader keeps. The longest record either format can
// hold (255 data bytes: 521 characters of Intel HEX, 514 of S-record) fits with its CR LF
// and room to spare, so no record is ever cut short.
constexpr uint32_t kMaxLineChars = 1024;

// A line as the readers hand it out: the kept characters, then a NUL.
using ImageLine = std::array<char, kMaxLineChars + 1>;

// An image file opened for reading; owned by the sender from the reader's Open to its Close.
using ImageFile = BlockReadFile;

// Reads one line of an image file into line, by the rule both readers share, and returns
// the number of characters kept (added by the senders to their progress):
// - a line ends with its line feed; the line feed, and a CR before it, are kept and counted;
// - from a '#' on nothing more of the line is kept, so a line starting with '#' gives 0,
//   which the senders take as the end of the image;
// - at most kMaxLineChars characters are kept; the rest of a longer line is dropped;
// - a last line without a line feed is read like any other;
// - 0 at the end of the file, on a read error and for an invalid file.
uint32_t ReadImageLine(ImageFile& file, ImageLine& line);
