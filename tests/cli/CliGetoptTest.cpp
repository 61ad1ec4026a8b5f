// qor-cli's command line read as getopt_long reads one, and its help on an 80-column terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cli/CliOptions.h"

namespace {

// Holds the command-line parser to the habits of getopt_long: bundled short options, shortened
// long ones, options after the command and "--". Tables of argument lists go through
// ParseCliOptions and are compared with an Expected or with the exact error text. The help text is
// checked for its width and for listing the short forms. No unit or process is involved.
struct Expected {
    std::string command;
    std::string argument = {};
    // Empty means that the option was not given, which is different from any value it could have.
    std::optional<std::string> device = {};
    std::optional<int> port = {};
    std::optional<uint32_t> baud = {};
    // The table fills this struct by position, so moving a field changes the meaning of its rows.
    // "-b auto" sets this flag and leaves baud empty.
    bool autoBaud = false;
    bool json = false;
    bool quiet = false;
    bool verbose = false;
};

// In a bundle, the first letter that needs a value takes the rest of the word, or the next
// argument if nothing is left: "-qb19200" is -q and -b 19200, "-vp 12" is -v and -p 12. A long
// name may be shortened while it fits one option, so "--verb" is enough for --verbose.
TEST(CliGetoptTest, ShortBundledAndShortenedForms) {
    const struct {
        std::vector<std::string> args;
        Expected expected;
    } cases[] = {
        {{"-d", "/dev/ttyUSB0", "-p3", "-b", "9600", "identify"},
         {"identify", "", "/dev/ttyUSB0", 3, 9600}},
        {{"-qb19200", "identify"}, {"identify", "", {}, {}, 19200, false, false, true}},
        {{"-qd", "sim:xav9-1.0", "identify"},
         {"identify", "", "sim:xav9-1.0", {}, {}, false, false, true}},
        {{"-b", "auto", "identify"}, {"identify", "", {}, {}, {}, true}},
        {{"-vp", "12", "identify"}, {"identify", "", {}, 12, {}, false, false, false, true}},
        {{"--dev", "/dev/ttyS1", "--po=2", "--bau", "4800", "identify"},
         {"identify", "", "/dev/ttyS1", 2, 4800}},
        {{"--verb", "identify"}, {"identify", "", {}, {}, {}, false, false, false, true}},
        {{"--q", "--j", "ports"}, {"ports", "", {}, {}, {}, false, true, true}},
        // Options after the command, as before it.
        {{"save", "u.hv", "-b", "115200", "-q"},
         {"save", "u.hv", {}, {}, 115200, false, false, true}},
        // A value is the next argument whatever it looks like.
        {{"-d", "-q", "identify"}, {"identify", "", "-q"}},
        {{"--device", "--json", "identify"}, {"identify", "", "--json"}},
        // "--" ends the options; "-" is a file name.
        {{"--", "upgrade", "-x.zip"}, {"upgrade", "-x.zip"}},
        {{"restore", "-"}, {"restore", "-"}},
    };
    for (const auto& c : cases) {
        std::ostringstream line;
        for (const std::string& arg : c.args)
            line << arg << ' ';
        // Names the whole command line in a failure, as the checks below do not say which row they
        // belong to.
        SCOPED_TRACE(line.str());
        const CliParseResult parsed = ParseCliOptions(c.args);
        // Stops before the dereference below; the parser's error tells why there are no options.
        ASSERT_TRUE(parsed.options) << parsed.error;
        const CliOptions& o = *parsed.options;
        const Expected& e = c.expected;
        EXPECT_EQ(o.command, e.command);
        EXPECT_EQ(o.argument, e.argument);
        EXPECT_EQ(o.device, e.device);
        EXPECT_EQ(o.port, e.port);
        EXPECT_EQ(o.baud, e.baud);
        EXPECT_EQ(o.autoBaud, e.autoBaud);
        EXPECT_EQ(o.json, e.json);
        EXPECT_EQ(o.quiet, e.quiet);
        EXPECT_EQ(o.verbose, e.verbose);
        EXPECT_FALSE(o.help);
        EXPECT_FALSE(o.version);
    }
}

// "--ver" fits both --verbose and --version, so it is refused, while "--vers" fits one.
// "--devices" is longer than --device and so is no shortening of it. A value attached to a flag,
// as in "--qu=1", is refused under the option's full name.
TEST(CliGetoptTest, RefusedFormsSayWhy) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--ver", "identify"}, "option '--ver' is ambiguous (could be --verbose --version)"},
        {{"--v"}, "option '--v' is ambiguous (could be --verbose --version)"},
        {{"-x", "identify"}, "unknown option '-x'"},
        {{"-qx", "identify"}, "unknown option '-x'"},
        {{"--devices", "x", "identify"}, "unknown option '--devices'"},
        {{"identify", "-b"},
         "--baud needs auto or one of 4800, 9600, 19200, 38400, 57600 or 115200"},
        {{"-p13", "identify"}, "--port needs a COM port number from 1 to 12"},
        {{"-d", "", "identify"}, "--device needs a device path"},
        {{"-qv", "identify"}, "--quiet and --verbose contradict each other"},
        {{"--qu=1", "identify"}, "--quiet takes no value"},
        {{"--vers=1"}, "--version takes no value"},
        {{"--version", "identify"}, "--version takes no other option or command"},
        {{"-q", "--version"}, "--version takes no other option or command"},
        {{"--version", "--json"}, "--version takes no other option or command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const CliParseResult parsed = ParseCliOptions(c.args);
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(CliGetoptTest, HelpAndVersion) {
    // "save -h" has no file, which would be an error by itself; asking for help comes before that
    // check.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-h"}, {"-qh"}, {"--he"}, {"save", "-h"}}) {
        const CliParseResult parsed = ParseCliOptions(args);
        ASSERT_TRUE(parsed.options) << args[0];
        EXPECT_TRUE(parsed.options->help) << args[0];
    }
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--version"}, {"--vers"}}) {
        const CliParseResult parsed = ParseCliOptions(args);
        ASSERT_TRUE(parsed.options) << args[0];
        EXPECT_TRUE(parsed.options->version) << args[0];
    }
}

TEST(CliGetoptTest, HelpFitsAnEightyColumnTerminal) {
    std::istringstream help(CliUsage());
    std::string line;
    int lines = 0;
    while (std::getline(help, line)) {
        ++lines;
        // One column is left free, so that a full line does not reach the edge of the terminal.
        EXPECT_LE(line.size(), 79u) << line;
        // A tab counts as one character in size() but can take up to eight columns, so the width
        // check holds only without tabs.
        EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    }
    // An empty help text would pass the loop without a single check.
    EXPECT_GT(lines, 40);
    // Every short form is listed beside its long one.
    for (const char* form : {"-d, --device PATH", "-p, --port N", "-b, --baud RATE", "-q, --quiet",
                             "-v, --verbose", "-h, --help", "    --version"})
        EXPECT_THAT(CliUsage(), ::testing::HasSubstr(form));
}

}  // namespace
