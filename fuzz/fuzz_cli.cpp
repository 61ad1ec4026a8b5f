// The command line of qor-cli: one argument per line of the input.
#include "FuzzSupport.h"
#include "cli/CliOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input becomes an empty argument list, which the parser must also handle.
    const CliParseResult result = ParseCliOptions(fuzzsupport::splitLines(data, size));
    if (result.options) {
        const CliOptions& options = *result.options;
        FUZZ_CHECK(options.help || options.version || !options.command.empty(),
                   "accepted without a command");
        // The message dereferences the port only when the condition is false, and that requires a
        // port to be set.
        FUZZ_CHECK(!options.port || (*options.port >= 1 && *options.port <= 12),
                   "port " + std::to_string(*options.port) + " accepted");
    } else {
        FUZZ_CHECK(!result.error.empty(), "refused without a reason");
    }
    return 0;
}
