#include "images/ImageFile.h"

uint32_t ReadImageLine(ImageFile& file, ImageLine& line) {
    uint32_t kept = 0;
    bool comment = false;
    bool anyByte = false;
    for (;;) {
        const int byte = file.nextByte();
        if (byte < 0) {
            if (!anyByte)
                return 0;
            break;  // a last line without a line feed
        }
        anyByte = true;
        // Past the limit, or after a '#', every further byte lands in the slot after the kept
        // text, which the terminating NUL overwrites at the end.
        line[kept] = static_cast<char>(byte);
        if (byte == '#')
            comment = true;
        if (kept < kMaxLineChars && !comment)
            ++kept;
        if (byte == '\n')
            break;
    }
    line[kept] = '\0';
    return kept;
}
