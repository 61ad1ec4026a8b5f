#pragma once
#include <cstdint>

// The two display character sets of older processor software, as ordinary 8-bit text. A name
// read from such a unit is in one of them; the settings backup converts it once, on saving.
class Cvideomap {
  public:
    virtual ~Cvideomap() = default;

    // A code of 0x82 or more is no character of either set and becomes a space.
    uint8_t MapCharset1(uint8_t code) const;
    uint8_t MapCharset2(uint8_t code) const;
};
