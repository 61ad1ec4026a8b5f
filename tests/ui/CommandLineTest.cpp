// qor --help and --version answer on standard output without a window (no QApplication is
// made here), with exit status 0; any other command line starts the window.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness/TestProcess.h"
#include "ui/qt/CommandLine.h"

namespace {

// An empty status means that no answer was given and the window should start.
struct Answer {
    std::optional<int> status;
    std::string out;
};

// Takes the arguments by value because argv points into these very strings. The program name goes
// in before the pointers are taken: a later insert could move the strings and leave the pointers
// dangling.
Answer run(std::vector<std::string> args) {
    args.insert(args.begin(), "qor");
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    // Ends the array as in main's argv; the count passed below is args.size(), which leaves the
    // null out.
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    Answer answer{AnswerWithoutWindow(static_cast<int>(args.size()), argv.data(), out), {}};
    // Has to come before fclose, which deletes the temporary file.
    answer.out = readStream(out);
    std::fclose(out);
    return answer;
}

TEST(CommandLineTest, VersionIsTheOneTheLogRecords) {
    const Answer answer = run({"--version"});
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.out, "qor 2.1\n");
}

TEST(CommandLineTest, HelpPrintsTheUsage) {
    for (const char* option : {"--help", "-h"}) {
        // The help option stands behind another option and its value, so looking at the first
        // argument alone would miss it.
        const Answer answer = run({"-platform", "offscreen", option});
        EXPECT_EQ(answer.status, 0);
        // With position 0, rfind can match only at the very start, so nothing may be printed
        // before the usage.
        EXPECT_EQ(answer.out.rfind("usage: qor ", 0), 0u) << answer.out;
        EXPECT_NE(answer.out.find("QOR_COM<N>"), std::string::npos);
    }
}

TEST(CommandLineTest, AnythingElseStartsTheWindow) {
    for (const auto& args : {std::vector<std::string>{}, {"-platform", "offscreen"}}) {
        const Answer answer = run(args);
        EXPECT_FALSE(answer.status.has_value());
        EXPECT_EQ(answer.out, "");
    }
}

// The log's place: --log-dir DIR (or --log-dir=DIR), or the state folder the desktop entry
// asks for; not both. Qt's own options pass through.
TEST(CommandLineTest, LogFolderOptions) {
    // Where error is not empty, no options are expected, and logDir and state are not compared.
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> logDir;
        bool state;
        std::string error;
    } cases[] = {
        {{"-platform", "offscreen"}, std::nullopt, false, ""},
        {{"--log-dir", "/x y", "--verbose"}, "/x y", false, ""},
        {{"--log-dir=logs"}, "logs", false, ""},
        {{"--log-in-state-folder"}, std::nullopt, true, ""},
        {{"--log-dir"}, std::nullopt, false, "--log-dir needs a folder"},
        {{"--log-dir="}, std::nullopt, false, "--log-dir needs a folder"},
        {{"--log-dir", "a", "--log-in-state-folder"},
         std::nullopt,
         false,
         "--log-dir and --log-in-state-folder name two places for one log"},
    };
    // Each case is copied, since argv needs writable strings and the program name is put in front.
    for (auto c : cases) {
        c.args.insert(c.args.begin(), "qor");
        std::vector<char*> argv;
        for (auto& arg : c.args)
            argv.push_back(arg.data());
        std::string error;
        const auto options = ReadWindowOptions(static_cast<int>(argv.size()), argv.data(), error);
        // args[1] is the case's own first argument, after "qor", so each case needs at least one.
        EXPECT_EQ(error, c.error) << c.args[1];
        if (!c.error.empty()) {
            EXPECT_FALSE(options);
            continue;
        }
        ASSERT_TRUE(options);
        EXPECT_EQ(options->logDir, c.logDir);
        EXPECT_EQ(options->logInStateFolder, c.state);
    }
}

}  // namespace
