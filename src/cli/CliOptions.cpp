/*
 * Turns the argument list of qor-cli into a CliOptions or a text saying why it was refused, and
 * builds the help and version texts. ParseCliOptions finds each option in the constant table
 * kOptions, pairs it with its value and hands both to apply, which checks the value and stores it;
 * the other words become the command and its argument. Rules that join several options, or an
 * option and a command, are tested only after the whole line was read, so they hold in whatever
 * order the line was typed. No state is kept here between calls.
 */
#include "cli/CliOptions.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <utility>

#include "cli/CliCommands.h"
#include "sim/SimPresets.h"
#include "support/LineChoices.h"
#include "support/ProgramVersion.h"

namespace {

constexpr const char* kAutoBaud = "auto";
constexpr int kFirstPort = 1;
// The port error and the help text spell the range out as 1 to 12, so a change of kComPortCount
// needs both texts changed too.
constexpr int kLastPort = kComPortCount;  // the window's port list
// The rates --baud accepts. The error in apply and the help text list them by hand and must be
// kept in step with this table.
constexpr auto kRates = kBaudRates;
// The help text's width: it must read on an 80-column terminal without a line breaking.
constexpr size_t kHelpWidth = 79;

// Each value needs a row in kOptions, which makes it reachable from the command line, and a case
// in apply, which gives it its effect.
enum class Option {
    Device,
    Port,
    Baud,
    Json,
    Quiet,
    Verbose,
    LogDir,
    Serial,
    Limit,
    NoBackup,
    RestoreSettings,
    Backup,
    Help,
    Version
};
// The one value of --backup.
constexpr const char* kLatestBackup = "latest";

// The options as getopt_long knows them: a long name (which may be shortened to any start no
// other option shares), an optional short letter, and whether a value follows.
struct OptionRow {
    Option option;
    // Without the leading dashes: ParseCliOptions strips them before it looks the name up.
    std::string_view longName;
    char shortName;  // 0: none
    // When true, the parser takes the rest of the argument or the next one as the value; when
    // false, a long option written with "=" is refused.
    bool takesValue;
};
// The row order is the order in which an ambiguity message lists its candidates. The size must
// equal the number of rows: a larger one would compile and add zeroed rows with an empty long
// name, which findLongOption would match for an empty name.
constexpr std::array<OptionRow, 14> kOptions{{
    {Option::Device, "device", 'd', true},
    {Option::Port, "port", 'p', true},
    {Option::Baud, "baud", 'b', true},
    {Option::Json, "json", 0, false},
    {Option::Quiet, "quiet", 'q', false},
    {Option::Verbose, "verbose", 'v', false},
    {Option::LogDir, "log-dir", 0, true},
    {Option::Serial, "serial", 0, true},
    {Option::Limit, "limit", 0, true},
    {Option::NoBackup, "no-backup", 0, false},
    {Option::RestoreSettings, "restore-settings", 0, false},
    {Option::Backup, "backup", 0, true},
    {Option::Help, "help", 'h', false},
    {Option::Version, "version", 0, false},
}};

// A whole decimal number without sign, or nothing.
std::optional<uint32_t> decimal(const std::string& text) {
    // Nine digits are at most 999999999, which fits 32 bits, so the sum below cannot overflow.
    // Leading zeros count as digits: "007" gives 7, but a ten-digit "0000000007" is refused.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        // Refuses signs, spaces, points and hexadecimal letters anywhere in the text, so "9600 "
        // is no number instead of being read as 9600.
        if (c < '0' || c > '9')
            return std::nullopt;
        // Shifts the digits read so far by one place: "192" goes 1, 19, 192.
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
}

// The long option a name given after "--" stands for: itself, or the one option it is the
// start of. Empty with the reason when there is none or more than one.
const OptionRow* findLongOption(const std::string& name, std::string& error) {
    // Candidates for a shortened name: "ver" collects verbose and version and is ambiguous, while
    // "verb" leaves only verbose.
    std::vector<const OptionRow*> starts;
    for (const OptionRow& row : kOptions) {
        // A full name wins at once, so an option stays usable even if a longer option that begins
        // with it is added to the table.
        if (row.longName == name)
            return &row;
        // Every name starts with the empty text, so without the empty test an argument such as
        // "--=x" would be called ambiguous with all options listed; this way it is unknown.
        if (!name.empty() && row.longName.starts_with(name))
            starts.push_back(&row);
    }
    // The pointer refers into kOptions, which lives as long as the program, so callers may keep
    // it.
    if (starts.size() == 1)
        return starts.front();
    if (starts.empty()) {
        error = "unknown option '--" + name + "'";
    } else {
        error = "option '--" + name + "' is ambiguous (could be";
        for (const OptionRow* row : starts)
            error.append(" --").append(row->longName);
        error += ")";
    }
    return nullptr;
}

// Short letters must match exactly, upper and lower case being different. Rows without a letter
// hold 0 and are skipped, so a zero character in an argument cannot select one of them.
const OptionRow* findShortOption(char letter) {
    for (const OptionRow& row : kOptions) {
        if (row.shortName != 0 && row.shortName == letter)
            return &row;
    }
    return nullptr;
}

// Takes one option into options; the reason when its value is wrong.
std::optional<std::string> apply(const OptionRow& row, const std::optional<std::string>& value,
                                 CliOptions& options) {
    // value is absent for an option that takes none, and also when an option that needs one was
    // the last argument; the cases that read it therefore test for that first. An option given
    // twice is simply applied twice, so the later device, port, rate or limit replaces the earlier
    // one.
    switch (row.option) {
        case Option::Device:
            // Two faults share this answer: no argument was left for the value, or "--device="
            // gave a value that is present but empty.
            if (!value || value->empty())
                return "--device needs a device path";
            options.device = *value;
            return std::nullopt;
        case Option::Port: {
            // Text that is no number and a missing value both end up empty here, and the range is
            // tested before the conversion to int.
            const auto port = value ? decimal(*value) : std::nullopt;
            if (!port || *port < kFirstPort || *port > kLastPort)
                return "--port needs a COM port number from 1 to 12";
            options.port = static_cast<int>(*port);
            return std::nullopt;
        }
        case Option::Baud: {
            // An absent value compares unequal to "auto" and goes on to the number test. Automatic
            // and fixed rate undo each other, so the last one given counts: "-b 9600 -b auto"
            // leaves autoBaud set and baud empty.
            if (value == kAutoBaud) {
                options.autoBaud = true;
                options.baud.reset();
                return std::nullopt;
            }
            // A missing or malformed value becomes 0, which is not among the rates, so the one
            // search below refuses it together with numbers such as 9601.
            const uint32_t rate = value ? decimal(*value).value_or(0) : 0;
            if (std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates))
                return "--baud needs auto or one of 4800, 9600, 19200, 38400, 57600 or 115200";
            options.baud = rate;
            options.autoBaud = false;
            return std::nullopt;
        }
        case Option::Json:
            options.json = true;
            return std::nullopt;
        case Option::Quiet:
            options.quiet = true;
            return std::nullopt;
        case Option::Verbose:
            options.verbose = true;
            return std::nullopt;
        case Option::LogDir:
            if (!value || value->empty())
                return "--log-dir needs a folder";
            options.logDir = *value;
            return std::nullopt;
        case Option::Serial:
            if (!value || value->empty())
                return "--serial needs a serial number";
            options.serial = *value;
            return std::nullopt;
        case Option::Limit: {
            // Zero is refused here; the upper bound is the 999999999 that decimal() can return.
            const auto limit = value ? decimal(*value) : std::nullopt;
            if (!limit || *limit == 0)
                return "--limit needs a number of jobs from 1";
            options.limit = *limit;
            return std::nullopt;
        }
        case Option::NoBackup:
            options.noBackup = true;
            return std::nullopt;
        case Option::RestoreSettings:
            options.restoreSettings = true;
            return std::nullopt;
        case Option::Backup:
            // The comparison is exact, and an absent value is unequal too, so a missing word,
            // "Latest" and a file name all get the same error.
            if (value != kLatestBackup)
                return "--backup needs latest (the newest backup of the connected unit)";
            options.backupLatest = true;
            return std::nullopt;
        case Option::Help:
            options.help = true;
            return std::nullopt;
        case Option::Version:
            options.version = true;
            return std::nullopt;
    }
    // Each case above returns, so control arrives here only with a value that is no enumerator.
    return std::nullopt;
}

// Appends words filled into lines of at most kHelpWidth columns: the first line starts with
// first, the others with indent spaces.
void appendFilled(std::string& text, const std::string& first, size_t indent,
                  std::string_view words) {
    // Starts as first, however long that is. Lengths are counted in bytes, which equal columns
    // only for plain ASCII text.
    std::string line = first;
    bool lineHasWords = false;
    size_t at = 0;
    while (at < words.size()) {
        // After the last word find() reports no position, and min() turns that into the end of the
        // text; at then passes the end and the loop stops.
        const size_t end = std::min(words.find(' ', at), words.size());
        const std::string_view word = words.substr(at, end - at);
        at = end + 1;
        // An empty word comes from two spaces in a row or a leading one; skipping it makes runs of
        // spaces count as one.
        if (word.empty())
            continue;
        // The 1 is the joining space: a line of 70 columns still takes a word of 8 (79), but a
        // word of 9 moves to the next line. A line without words never breaks, so a word too long
        // for the width is put on a line of its own and sticks out.
        if (lineHasWords && line.size() + 1 + word.size() > kHelpWidth) {
            text.append(line).append("\n");
            line.assign(indent, ' ');
            lineHasWords = false;
        }
        if (lineHasWords)
            line += ' ';
        line.append(word);
        lineHasWords = true;
    }
    // The last line is written even when words is empty, which leaves first alone on its line.
    text.append(line).append("\n");
}

}  // namespace

// Reading stops at the first error, and a failed result carries no options. Help is returned as
// soon as it is met, so "nonsense --help" shows the help because the command has not been looked
// up yet, while "--port 0 --help" fails on the port first.
CliParseResult ParseCliOptions(const std::vector<std::string>& args) {
    CliOptions options;
    std::vector<std::string> words;  // the command and its argument
    bool optionsEnded = false;
    // Repeating --version or adding a bare "--" does not set this; a word or a different option
    // does.
    bool others = false;  // anything but --version on the line
    const auto fail = [](std::string error) { return CliParseResult{std::nullopt, error}; };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Options may come after the command as before it (getopt_long's order); everything
        // after "--" is the command and its file, even a file named "-x". "-" is a word.
        if (optionsEnded || !arg.starts_with('-') || arg.size() == 1) {
            words.push_back(arg);
            others = true;
            continue;
        }
        // Reached only for the first "--": once optionsEnded is set, a second one is taken as a
        // word by the test above.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // The value of an option that takes one: written into the same argument, else the
        // next argument whatever it looks like (as getopt_long takes it).
        const auto nextValue = [&]() -> std::optional<std::string> {
            // Advances the index of the outer loop, so the argument used as a value is not read
            // again as a word or an option.
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        // The options of one argument are gathered before any is applied. An unknown letter thus
        // refuses the whole bundle: "-hx" reports x instead of showing the help.
        std::vector<std::pair<const OptionRow*, std::optional<std::string>>> given;
        if (arg.starts_with("--")) {
            const size_t eq = arg.find('=');
            // For "--baud=19200" eq is 6, so 4 characters from position 2 give "baud"; without "="
            // the name runs to the end. Only the first "=" divides, so a value may contain more of
            // them.
            const std::string name = arg.substr(2, eq == std::string::npos ? eq : eq - 2);
            std::string error;
            const OptionRow* row = findLongOption(name, error);
            if (row == nullptr)
                return fail(error);
            std::optional<std::string> value;
            if (eq != std::string::npos) {
                // Names the option in full, even when it was typed shortened.
                if (!row->takesValue)
                    return fail("--" + std::string(row->longName) + " takes no value");
                value = arg.substr(eq + 1);
            } else if (row->takesValue) {
                value = nextValue();
            }
            given.emplace_back(row, value);
        } else {
            // Short options bundled in one argument (-qv); the first that takes a value
            // takes the rest of the argument (-b19200), or else the next argument.
            for (size_t at = 1; at < arg.size(); ++at) {
                const OptionRow* row = findShortOption(arg[at]);
                if (row == nullptr)
                    return fail("unknown option '-" + std::string(1, arg[at]) + "'");
                if (!row->takesValue) {
                    given.emplace_back(row, std::nullopt);
                    continue;
                }
                // In "-qb19200" the b is at 2 and the value is the text from 3 on. An "=" is not
                // removed here, so "-b=9600" hands over "=9600", which is refused as a rate.
                given.emplace_back(
                    row, at + 1 < arg.size() ? std::optional(arg.substr(at + 1)) : nextValue());
                // The remaining characters were the value and must not be read as further option
                // letters.
                break;
            }
        }
        for (const auto& [row, value] : given) {
            if (const auto error = apply(*row, value, options))
                return fail(*error);
            // Tested after each option, so whatever follows --help is not checked at all.
            if (options.help)
                return {options, ""};
            if (row->option != Option::Version)
                others = true;
        }
    }
    // Comes before the command checks because --version stands without a command. Combined with
    // --help it never gets here, as help has already returned.
    if (options.version) {
        if (others)
            return fail("--version takes no other option or command");
        return {options, ""};
    }
    if (words.empty())
        return fail("no command given");
    const CliCommand* command = FindCliCommand(words[0]);
    if (command == nullptr)
        return fail("unknown command '" + words[0] + "'");
    // From here on the checks compare options with each other and with the command. The first one
    // that fails gives the message, so their order decides which of several mistakes is reported.
    if (options.quiet && options.verbose)
        return fail("--quiet and --verbose contradict each other");
    if (options.json && !CliCommandWritesJson(*command))
        return fail("--json is not available for " + words[0]);
    if ((options.serial || options.limit) && command->name != "history")
        return fail("--serial and --limit are for history only");
    // With both options given to another command, the message names --no-backup.
    if ((options.noBackup || options.restoreSettings) && command->name != "upgrade")
        return fail(std::string(options.noBackup ? "--no-backup" : "--restore-settings") +
                    " is only for upgrade");
    // Other commands were refused just above, so this concerns upgrade alone.
    if (options.noBackup && options.restoreSettings)
        return fail("--restore-settings needs the backup that --no-backup leaves out");
    if (options.backupLatest && command->name != "restore")
        return fail("--backup is only for restore");
    // restore --backup latest names no FILE: the backup is the file.
    const size_t wanted = command->argument.empty() || options.backupLatest ? 1 : 2;
    // There is at least the command itself by now, so this can only be true when an argument is
    // wanted and missing.
    if (words.size() < wanted)
        return fail(words[0] + " needs " + std::string(command->argument));
    if (words.size() > wanted && options.backupLatest)
        return fail(words[0] + " --backup latest takes no FILE (got also " + words[wanted] + ")");
    // words[wanted] is the first word too many: words[1] for a command without argument, words[2]
    // for one that takes one.
    if (words.size() > wanted) {
        const std::string what = command->argument.empty()
                                     ? " takes no argument"
                                     : " takes one " + std::string(command->argument);
        return fail(words[0] + what + " (one command at a time; got also " + words[wanted] + ")");
    }
    // Set only once every check has passed. The results for help and version return earlier
    // without a command, so the caller has to look at those two flags first.
    options.command = words[0];
    if (wanted == 2)
        options.argument = words[1];
    return {options, ""};
}

// Commands and simulated units are filled in from their own lists, but the options, rates and port
// range are plain text: a new row in kOptions appears in the help only when it is written here as
// well. These fixed lines are broken by hand and must keep within kHelpWidth themselves.
std::string CliUsage() {
    std::string text =
        "usage: qor-cli [OPTION]... COMMAND [BUNDLE|FILE]\n"
        "       qor-cli --help | --version\n"
        "Runs a workflow of the Veltra Digital Downloader from a terminal, as the\n"
        "window's button does, with the same lock, preferences and debug.log.\n"
        "\n"
        "commands\n";
    for (const CliCommand& command : CliCommands()) {
        std::string name("  ");
        name.append(command.name);
        if (!command.argument.empty())
            name.append(" ").append(command.argument);
        // Pads the name to column 24, where the summary begins and its further lines are indented.
        // resize() also cuts, so two spaces, name and argument together must stay below 24
        // characters to be shown whole with a gap after them.
        name.resize(24, ' ');
        appendFilled(text, name, 24, command.summary);
    }
    text +=
        "ports, inspect and history need no unit and run even while the window is open.\n"
        "Every other command but identify connects first, as identify does, and stops\n"
        "when no unit answers. Before anything is sent, the file is checked: a BUNDLE,\n"
        "or the FILE to restore, must be a regular file that can be read; the FILE to\n"
        "save must be in a folder that exists and may be written. The file takes the\n"
        "place of the window's file dialog: save writes FILE exactly as named (no\n"
        "extension is added) and replaces an existing one.\n"
        "\n"
        "Every command run on a unit (identify included) is recorded, as the window's\n"
        "are, in ${XDG_STATE_HOME:-~/.local/state}/veltra/history.jsonl: a line when it\n"
        "begins and one with its result when it ends; history shows them, a job whose\n"
        "end is missing (the program was killed, the power failed) as INTERRUPTED. A\n"
        "history that cannot be written is said once and never stops a command.\n"
        "\n"
        "options\n"
        "  -d, --device PATH  the unit's line: a serial port (/dev/ttyUSB0), a\n"
        "                     pseudo-terminal, or sim:UNIT for a simulated unit inside\n"
        "                     this program; used as COM N (COM 1 without --port) for\n"
        "                     this run only, and never saved as the port\n"
        "  -p, --port N       COM port 1-12, found through the port map: QOR_COM<N>,\n"
        "                     else key COM<N> of [ports] in the preferences file, else\n"
        "                     /dev/ttyS<N-1>; default: the saved port when it is\n"
        "                     COM 1 to 4; any other saved port\n"
        "                     (COM 5 to 12 too) selects COM 1, as the window does\n"
        "  -b, --baud RATE    4800, 9600, 19200, 38400, 57600 or 115200; default: the\n"
        "                     saved rate\n"
        "  -b, --baud auto    try the saved rate, then 19200, then the others, until a\n"
        "                     unit is identified, and say which rate it was\n"
        "      --json         the command's result as one JSON object on standard\n"
        "                     output at its end (UTF-8; see README.md, \"JSON output\");\n"
        "                     the status texts and progress then go to standard error\n"
        "      --serial S     history: only the jobs of the unit with serial number S\n"
        "      --limit N      history: only the newest N jobs\n"
        "  -q, --quiet        print only the result (the last status and connection\n"
        "                     texts) and errors\n"
        "  -v, --verbose      print the debugger-output lines too (on standard error),\n"
        "                     such as \"Invalid File Handle!\" when the port cannot be\n"
        "                     opened\n"
        "      --log-dir DIR  write debug.log (and debug_log.bak) into the folder DIR\n"
        "                     instead of the working folder; there it is only ever\n"
        "                     the user's own regular file, never reached through a link\n"
        "      --no-backup    upgrade: do not save the unit's settings first (see\n"
        "                     \"settings backups\")\n"
        "      --restore-settings\n"
        "                     upgrade: once the upgrade succeeded, restore the settings\n"
        "                     saved before it\n"
        "      --backup latest\n"
        "                     restore: instead of FILE, the newest backup of the\n"
        "                     connected unit (the same unit, and the same serial number\n"
        "                     where it has one); the file used is named\n"
        "  -h, --help         this text\n"
        "      --version      the program's version (alone on the command line)\n"
        "Short options may be bundled (-qv) and take their value attached (-b19200) or\n"
        "as the next argument; a long option may be shortened while it stays\n"
        "unambiguous (--verb) and take its value after \"=\" (--baud=19200). Options may\n"
        "also follow the command; \"--\" ends them.\n"
        "\n";
    // Each name brings its own trailing space, because appendFilled breaks lines only at spaces.
    std::string units;
    for (const std::string& name : simPresetNames())
        units.append(name).append(" ");
    units += "(a \"-bootonly\" suffix answers only the bootloader).";
    // The first text ends in a space of its own, as appendFilled puts none before the first word
    // of a line.
    appendFilled(text, "Simulated units: ", 2, units);
    text +=
        "\n"
        "The status and connection texts are printed as they change; messages go to\n"
        "standard error. debug.log is written in the working folder. The preferences\n"
        "(${XDG_CONFIG_HOME:-~/.config}/veltra/qor.ini) keep the port and rate of the\n"
        "last run: those given with --port and --baud (or found by --baud auto) only\n"
        "when a unit was identified, and with --device only the rate, never the port.\n"
        "\n"
        "While an image is sent, its progress goes to standard error: one line redrawn\n"
        "in place on a terminal, else a line per image and per 10%; save and restore\n"
        "show a percent of their steps. A command the connected unit does not allow is\n"
        "refused (exit status 1).\n"
        "\n"
        "settings backups\n"
        "  Before upgrade sends anything, it checks the bundle and then saves the\n"
        "  unit's settings as save does, to ${XDG_STATE_HOME:-~/.local/state}/veltra/\n"
        "  backups/UNIT-SERIAL-TIME.hv or .x9 (mode 0600; the newest 20 of each unit\n"
        "  are kept; the file is named in the result). When the backup fails or is\n"
        "  stopped, nothing is sent to the unit and upgrade ends with status 1;\n"
        "  --no-backup skips the backup, as BackupBeforeUpgrade=0 in the preferences\n"
        "  does. upgrade-boards and recover make no backup (recover's unit answers\n"
        "  only its bootloader: it has no settings to read).\n"
        "\n"
        "signals\n"
        "  SIGINT, SIGTERM and SIGHUP act as the window's Exit button. During a\n"
        "  transfer, an interrupt typed at a terminal asks first (y or n, then Enter; a\n"
        "  second interrupt means yes); otherwise the transfer is aborted at its next\n"
        "  packet. The command then ends as usual (port closed, temporary files removed,\n"
        "  debug.log closed) with status 1; a wait already running runs out first. An\n"
        "  aborted upgrade can leave the unit unusable until it is upgraded or recovered\n"
        "  again. During identify, save and restore a second signal stops at once; a\n"
        "  restore stopped so leaves the unit with part of the file's settings, and\n"
        "  restoring the file again completes it.\n"
        "\n"
        "exit status\n"
        "  0  done (identify: a unit answered and was identified; the others: the\n"
        "     command succeeded, as the window's status line then tells)\n"
        "  1  not done (no unit, refused, failed, aborted, a file named that cannot be\n"
        "     used), or another copy of qor or qor-cli is running\n"
        "  2  usage error (one line on standard error)\n";
    return text;
}

std::string CliVersion() {
    return "qor-cli " + ProgramVersionText() + "\n";
}
