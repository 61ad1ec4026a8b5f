// The job history's reader: a line of the history file, which anyone who can write that file
// may have put there. Whatever it reads, written back it reads the same, and the writing is
// a fixed point.
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "support/JsonRead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = ParseJson(text);
    if (!value)
        return 0;
    const std::string written = WriteJson(*value);
    const auto again = ParseJson(written);
    FUZZ_CHECK(again.has_value(), "what was written back cannot be read: " + written);
    FUZZ_CHECK(*again == *value, "the value changed through writing: " + written);
    FUZZ_CHECK(WriteJson(*again) == written, "writing again changed the text");
    return 0;
}
