// qor-cli's commands that take a file (upgrade, upgrade-boards, recover, save, restore): the
// command line, refusal by the connected unit, the progress lines, and Exit by signal. The
// workflows themselves are stood in for by a small handler registered in the process.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/CommandHandler.h"
#include "app/WorkflowHost.h"
#include "cli/CliMain.h"
#include "cli/CliOptions.h"
#include "cli/CliSignals.h"
#include "harness/RecordingView.h"
#include "harness/TestProcess.h"
#include "process/QorProcess.h"
#include "settings/SettingsFileHandles.h"
#include "sim/SimPresets.h"
#include "sim/SimUnitDirectory.h"
#include "support/Clock.h"
#include "support/PrivateFolder.h"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// Runs qor-cli inside the test through RunCli, against simulated units and a virtual clock, and
// compares its exit status and the text on its two output streams. The fixture's run() registers a
// FakeCommand through the prepare hook, so a test's lambda takes the place of a workflow and
// reports status lines, images, waits and an outcome through the WorkflowHost. Signals are mostly
// noted by hand with CliSignals::Note and show their effect when the lambda next dispatches events
// or waits. A test that makes several runs and compares their text needs freshStreams between
// them, because the streams keep what earlier runs wrote.
const std::string kKeepConnected =
    "qor-cli: keep the unit switched on and connected until this command ends.\n";

// Stands in for the handler of one command id.
class FakeCommand final : public CommandHandler {
  public:
    FakeCommand(int id, std::function<void(WorkflowHost&)> body)
        : id_(id), body_(std::move(body)) {}
    bool Handles(int id) const override { return id == id_; }
    // The body may capture locals of the test by reference: the whole run happens inside the test
    // function, so they are still alive when it is called.
    void OnCommand(int, WorkflowHost& host) override { body_(host); }

  private:
    int id_;
    std::function<void(WorkflowHost&)> body_;
};

class CliCommandTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        // qor-cli looks at the files it is given before it connects; the stand-in commands
        // here take these.
        for (const char* name : {"f", "b.zip", "s.hv"})
            writeFile(workDir() / name, "");
        // tmpfile gives a file that disappears when it is closed, so the text can be read back and
        // nothing is left behind. As it is not a terminal, qor-cli writes its progress as separate
        // lines; the redrawn form needs the pseudo-terminal that one test passes to run().
        out_ = std::tmpfile();
        err_ = std::tmpfile();
    }
    void TearDown() override {
        std::fclose(out_);
        std::fclose(err_);
        QorTest::TearDown();
    }

    // Runs qor-cli with the command's handler replaced by body, when one is given.
    // New, empty output streams for the next run of a table.
    void freshStreams() {
        std::fclose(out_);
        std::fclose(err_);
        out_ = std::tmpfile();
        err_ = std::tmpfile();
    }

    // Returns RunCli's exit status. A body is called for the command whose id is given; without
    // one no handler is added and id has no effect. questionFd is where answers to a question are
    // read from, and -1 means there is nobody to ask. With an errorStream the error text goes
    // there, so err() does not show it. A runClock replaces the fixture's clock for this run.
    int run(std::vector<std::string> args, int id = 0, std::function<void(WorkflowHost&)> body = {},
            int questionFd = -1, std::FILE* errorStream = nullptr, Clock* runClock = nullptr) {
        // Declared outside the hook because the process is handed this very object: it has to live
        // until RunCli has returned, not just until prepare has.
        std::optional<FakeCommand> fake;
        if (body)
            fake.emplace(id, std::move(body));
        CliHooks hooks;
        hooks.prepare = [&](QorProcess& p) {
            // Lets a body reach the session of the process it is running in, for example to mark a
            // download as active.
            process = &p;
            if (fake)
                p.addCommandHandler(*fake);
        };
        hooks.questionInput = [questionFd] { return questionFd; };
        const int status = RunCli(args, runClock != nullptr ? *runClock : clock, out_,
                                  errorStream ? errorStream : err_, &units, hooks);
        // The pointer is meant for use during RunCli alone, so it is cleared before a test can go
        // on using it.
        process = nullptr;
        return status;
    }
    std::string out() { return readStream(out_); }
    std::string err() { return readStream(err_); }

    // One image as the transfer engine reports it: its name and size, then the bytes sent
    // after each packet of `bytes` taking `ms`. False once Exit has aborted it (checked per
    // packet).
    bool sendImage(WorkflowHost& host, const std::string& name, uint32_t total, uint32_t bytes,
                   uint32_t ms) {
        CommandObserver& events = host.Observer();
        events.imageStarted(name, total);
        uint32_t done = 0;
        // With total 1000, bytes 250 and ms 500 this makes four rounds and reports 250, 500, 750
        // and 1000 after 0.5, 1, 1.5 and 2 s. bytes must not be 0, or the loop would not end, and
        // total should be a multiple of it, or the last report would exceed the image size.
        while (done < total) {
            // Events go first so that a signal noted before this packet is already an abort
            // request at the check below, and the packet is not counted as sent.
            events.dispatchPendingEvent();
            if (host.AbortRequested()) {
                // An image that was started is also ended when it is aborted; false keeps it out
                // of the count of images sent.
                events.imageEnded(false);
                return false;
            }
            // The time has to pass before the progress report, since the rate is worked out from
            // both: 4000 bytes after 2 s give 2000 B/s.
            clock.sleepMs(ms);
            done += bytes;
            events.imageProgress(done);
        }
        events.imageEnded(true);
        return true;
    }

    SimUnitDirectory units;
    // Set by the prepare hook and null outside a run, so it can be used in a body but not before
    // or after run().
    QorProcess* process = nullptr;

  private:
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
};

// --- the command line ---------------------------------------------------------------------

TEST(CliCommandLineTest, EachFileCommandTakesExactlyOneFile) {
    for (const char* command : {"upgrade", "upgrade-boards", "recover", "save", "restore"}) {
        // The file name has a space in it to show that an argument is taken whole, and the option
        // in front shows that the command need not come first.
        const auto parsed = ParseCliOptions({"--baud", "19200", command, "a file"});
        ASSERT_TRUE(parsed.options) << command << ": " << parsed.error;
        EXPECT_EQ(parsed.options->command, command);
        EXPECT_EQ(parsed.options->argument, "a file");
        EXPECT_THAT(CliUsage(), HasSubstr(command));
    }
    // After "--" a file may start with a dash.
    const auto dashed = ParseCliOptions({"--", "save", "-settings.hv"});
    ASSERT_TRUE(dashed.options);
    EXPECT_EQ(dashed.options->argument, "-settings.hv");
}

TEST_F(CliCommandTest, UsageErrors) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"upgrade"}, "qor-cli: upgrade needs BUNDLE; see --help\n"},
        {{"save"}, "qor-cli: save needs FILE; see --help\n"},
        {{"recover", "a.zip", "b.zip"},
         "qor-cli: recover takes one BUNDLE (one command at a time; got also b.zip); see "
         "--help\n"},
        {{"identify", "a.zip"},
         "qor-cli: identify takes no argument (one command at a time; got also a.zip); see "
         "--help\n"},
    };
    for (const auto& c : cases) {
        freshStreams();
        // Status 2 is for a command line that cannot be used. A refusal by the unit, a failed
        // command or a signal gives 1 in the tests below.
        EXPECT_EQ(run(c.args), 2) << c.args[0];
        // One line: the help is one option away, not in front of the message.
        EXPECT_EQ(err(), c.error);
        EXPECT_EQ(out(), "");
    }
}

// --- refused by the connected unit --------------------------------------------------------

TEST_F(CliCommandTest, CommandTheUnitDoesNotAllowIsRefused) {
    auto oldProcessor = *simPreset("halvora-ii");
    // The three units cover three reasons to refuse: software that is too old, software that
    // answers when only a bootloader should, and a bootloader that answers when software is
    // needed.
    oldProcessor.appVersion = 65;  // below 70: Connect and Save Settings only (mask 0x03)
    units.add("old", oldProcessor);
    units.add("app", *simPreset("halvora-iii-hdmi"));
    units.add("boot", *simPreset("halvora-ii-bootonly"));
    const struct {
        std::string unit, command, refusal;
    } cases[] = {
        {"old", "upgrade",
         "upgrade refused: needs processor software version 70 or later; this unit has "
         "version 65"},
        {"old", "upgrade-boards",
         "upgrade-boards refused: needs processor software version 70 or later; this unit has "
         "version 65"},
        {"old", "restore",
         "restore refused: needs processor software version 70 or later; this unit has "
         "version 65"},
        {"app", "recover",
         "recover refused: the unit's software answers: Recover Front Panel is for a unit that "
         "answers only its bootloader"},
        {"boot", "save",
         "save refused: the unit answers only its bootloader: use Recover Front Panel"},
    };
    for (const auto& c : cases) {
        freshStreams();
        // No body is given, as a refusal comes before a handler would be needed. The file "f"
        // exists from SetUp, so the check of the file passes and the run gets as far as the unit.
        EXPECT_EQ(run({"--device", "sim:" + c.unit, "--baud", "19200", c.command, "f"}), 1);
        EXPECT_EQ(err(), "qor-cli: " + c.refusal + "\n") << c.command;
        // The refusal depends on what the unit answered, so the connection must have been reported
        // first.
        EXPECT_THAT(out(), HasSubstr("Connected"));
    }
}

// The terminal refuses a command exactly when the window, connected to the same unit, shows
// its button disabled (the hidden Upgrade Boards goes with Upgrade), and runs it otherwise.
TEST_F(CliCommandTest, RefusesExactlyWhatTheWindowShowsDisabled) {
    auto oldProcessor = *simPreset("halvora-ii");
    oldProcessor.appVersion = 65;  // below 70: Connect and Save Settings only
    units.add("old", oldProcessor);
    const std::vector<std::string> presets{"halvora-iii-hdmi", "xav9-0.26", "xav9-0.26-bootonly",
                                           "halvora-ii-bootonly", "halvora-iii-hdmi-bootonly"};
    for (const std::string& preset : presets)
        units.add(preset, *simPreset(preset));
    // id is the command a terminal run dispatches, button the control whose state the window is
    // asked for. They differ for upgrade-boards alone, which is judged by the Upgrade button.
    const struct {
        const char* command;
        int id;
        int button;
    } commands[] = {{"save", ctl::SaveSettings, ctl::SaveSettings},
                    {"restore", ctl::RestoreSettings, ctl::RestoreSettings},
                    {"upgrade", ctl::Upgrade, ctl::Upgrade},
                    {"upgrade-boards", ctl::UpgradeBoards, ctl::Upgrade},
                    {"recover", ctl::RecoverFrontPanel, ctl::RecoverFrontPanel}};
    // Six units with five commands each make 30 terminal runs, each held against the window's
    // state for the same unit.
    std::vector<std::string> unitNames{"old"};
    unitNames.insert(unitNames.end(), presets.begin(), presets.end());
    for (const std::string& unit : unitNames) {
        // Declared outside the block below so that the button states can still be read after the
        // dialog and its process are gone.
        RecordingView window(clock);
        setenv("QOR_COM1", ("sim:" + unit).c_str(), 1);
        {
            // The window's process ends with this block, before the terminal runs open the same
            // unit.
            QorProcess windowProcess(clock, window, &units);
            CQorDlg dialog(windowProcess.dialogContext());
            dialog.OnInitDialog();
            window.setSelection(ctl::PortList, 0);
            window.setSelection(ctl::BaudList, 2);
            dialog.OnCommand(ctl::Connect);
        }
        // The variable is needed by the window; the terminal runs name their unit with --device.
        unsetenv("QOR_COM1");
        // Counted so that the test cannot pass by agreement on nothing: a window with all buttons
        // disabled and a terminal that refuses everything would match in each single comparison.
        int allowed = 0;
        for (const auto& c : commands) {
            const bool enabled = window.isEnabled(c.button);
            allowed += enabled ? 1 : 0;
            freshStreams();
            // Tracked apart from the status, because a status of 1 alone would not tell a refusal
            // from a handler that ran and failed.
            bool ran = false;
            const int status = run({"--device", "sim:" + unit, "--baud", "19200", c.command, "f"},
                                   c.id, [&](WorkflowHost& host) {
                                       ran = true;
                                       host.RecordOutcome({Outcome::Done, {}});
                                   });
            EXPECT_EQ(ran, enabled) << unit << " " << c.command;
            EXPECT_EQ(status, enabled ? 0 : 1) << unit << " " << c.command;
            // The command's name is part of the search, so a different error that also ends in
            // status 1 does not count as a refusal.
            EXPECT_EQ(err().find(std::string(c.command) + " refused: ") != std::string::npos,
                      !enabled)
                << unit << " " << c.command;
        }
        // Each unit allows something and refuses something.
        EXPECT_GT(allowed, 0) << unit;
        EXPECT_LT(allowed, 5) << unit;
    }
}

TEST_F(CliCommandTest, NothingIdentifiedStopsBeforeTheCommand) {
    bool ran = false;
    // The preset is asked at 9600 here and does not answer at that rate. The file s.hv exists, so
    // the run stops for want of a unit and not because of the file.
    EXPECT_EQ(run({"--device", "sim:halvora-ii", "--baud", "9600", "save", "s.hv"},
                  ctl::SaveSettings, [&](WorkflowHost&) { ran = true; }),
              1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(out(), "Connecting...\nNo Response or Wrong Baud Rate\n");
}

// --- progress -----------------------------------------------------------------------------

TEST_F(CliCommandTest, ImageProgressLinesWithoutATerminal) {
    const int status =
        run({"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "upgrade", "b.zip"},
            ctl::Upgrade, [&](WorkflowHost& host) {
                host.ShowStatus("Downloading Software...\nfile: fp.hex");
                // 48000 bytes, 4000 every 2 s: 2000 B/s.
                sendImage(host, "fp.hex", 48000, 4000, 2000);
                host.ShowStatus("Waiting for Mode Change...");
                // A wait prints nothing here.
                host.WaitWithProgress("Waiting for the unit to restart", 8000);
                // An image without a name is shown as "image" in the progress lines.
                sendImage(host, "", 1000, 250, 500);
                host.RecordOutcome({Outcome::Done, {}});
            });
    EXPECT_EQ(status, 0);
    // A line is printed when the percentage enters a new ten. The first packet makes 8% and prints
    // nothing, the second makes 16% and does; after 50% the next packet gives 58%, still in the
    // fifties, so 66% follows. Time left is the rest over the rate, cut to whole seconds: 750
    // bytes at 500 B/s are 1.5 s, shown as 0:01. The total counts sending time alone, 24 s + 2 s
    // without the 8 s wait, and 49000 / 26 is cut to 1884.
    EXPECT_EQ(err(), kKeepConnected +
                         "fp.hex: sending 48000 bytes\n"
                         "fp.hex: 16%, 2000 B/s, 0:20 left\n"
                         "fp.hex: 25%, 2000 B/s, 0:18 left\n"
                         "fp.hex: 33%, 2000 B/s, 0:16 left\n"
                         "fp.hex: 41%, 2000 B/s, 0:14 left\n"
                         "fp.hex: 50%, 2000 B/s, 0:12 left\n"
                         "fp.hex: 66%, 2000 B/s, 0:08 left\n"
                         "fp.hex: 75%, 2000 B/s, 0:06 left\n"
                         "fp.hex: 83%, 2000 B/s, 0:04 left\n"
                         "fp.hex: 91%, 2000 B/s, 0:02 left\n"
                         "fp.hex: 100%, 2000 B/s, 0:00 left\n"
                         "image: sending 1000 bytes\n"
                         "image: 25%, 500 B/s, 0:01 left\n"
                         "image: 50%, 500 B/s, 0:01 left\n"
                         "image: 75%, 500 B/s, 0:00 left\n"
                         "image: 100%, 500 B/s, 0:00 left\n"
                         "sent 2 images, 49000 bytes in 0:26 (1884 B/s average)\n");
    // Status texts go to the output stream and progress to the error stream, so each can be
    // compared without the other.
    EXPECT_THAT(out(), HasSubstr("Version: 450\nDownloading Software...\nfile: fp.hex\n"
                                 "Waiting for Mode Change...\n"));
}

TEST_F(CliCommandTest, OnATerminalTheProgressLineIsRedrawnInPlace) {
    int master = -1;
    int slave = -1;
    // The slave end is a real terminal to the program, which is what makes it choose the redrawn
    // line; the test reads the master end.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);  // the bytes as written, without the line discipline's CR LF
    ::tcsetattr(slave, TCSANOW, &raw);
    // The stream takes over the slave descriptor, so the fclose below closes it as well.
    std::FILE* terminal = ::fdopen(slave, "w");
    ASSERT_NE(terminal, nullptr);
    const int status = run(
        {"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "upgrade", "b.zip"}, ctl::Upgrade,
        [&](WorkflowHost& host) {
            // Four packets of 1000 bytes, one a second, so 25% leaves 3000 bytes and 3 s.
            sendImage(host, "fp.hex", 4000, 1000, 1000);
            // A status text ends the line; a repaint after it does not draw it again.
            host.ShowStatus("Waiting for Mode Change...");
            host.UpdateProgress(1000);
            // One second of waiting is drawn at 30, 60 and 90%, that is every 300 ms. The time
            // left is rounded up here, so 100 ms still shows as 0:01.
            host.WaitWithProgress("Waiting for the unit to restart", 1000);
            host.ShowStatus("Download Successful");
            host.RecordOutcome({Outcome::Done, {}});
        },
        -1, terminal);
    // Closing flushes what the stream still holds. It has to happen before the master is read, or
    // the end of the text could be missing.
    std::fclose(terminal);
    EXPECT_EQ(status, 0);
    std::string shown;
    char buffer[4096];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // Nothing reads the master during the run, so the whole text has to fit in the terminal's
    // buffer. With O_NONBLOCK the loop ends on an error or on no data instead of waiting for more.
    for (ssize_t n = 0; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<size_t>(n));
    ::close(master);
    // Carriage return, then the escape sequence that erases to the end of the line, so a shorter
    // text leaves no rest of a longer one.
    const std::string redraw = "\r\x1b[K";
    // The newline after 100% comes from the status text that ends the line, and the one after 90%
    // from the status at the end of the wait. Unlike the form without a terminal, there is no
    // "sending" line.
    EXPECT_EQ(shown, kKeepConnected + redraw + "fp.hex: 25%, 1000 B/s, 0:03 left" + redraw +
                         "fp.hex: 50%, 1000 B/s, 0:02 left" + redraw +
                         "fp.hex: 75%, 1000 B/s, 0:01 left" + redraw +
                         "fp.hex: 100%, 1000 B/s, 0:00 left\n" + redraw +
                         "Waiting for the unit to restart: 30%, 0:01 left" + redraw +
                         "Waiting for the unit to restart: 60%, 0:01 left" + redraw +
                         "Waiting for the unit to restart: 90%, 0:01 left\n"
                         "sent 1 image, 4000 bytes in 0:04 (1000 B/s average)\n");
}

TEST_F(CliCommandTest, SaveTakesTheFileAsNamedAndShowsItsSteps) {
    // Optional, so that a dialog answered with no file could be told from one answered with a
    // name.
    std::optional<std::string> chosen;
    FileDialogRequest asked;
    const int status =
        run({"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "save", "settings"},
            ctl::SaveSettings, [&](WorkflowHost& host) {
                // The request carries the extension "txt" and a filter for *.hv, yet the answer
                // must be "settings" exactly as typed, with nothing appended.
                asked = {"Save Settings File", "Settings Files (*.hv)|*.hv||All Files (*.*)|*.*||",
                         "txt", "", true};
                chosen = host.AskSaveFile(asked);
                host.ShowStatus("Saving Settings...");
                // Steps on the host's scale of 1000.
                for (int position : {0, 100, 330, 500, 600, 700, 800, 1000})
                    host.UpdateProgress(position);
                host.ShowStatus("Settings Saved");
                host.RecordOutcome({Outcome::Done, {}});
            });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(chosen, "settings");
    // Position 330 of 1000 is 33%; position 0 prints nothing. The lines carry the file's name, and
    // the keep-connected notice of an upgrade does not appear.
    EXPECT_EQ(err(),
              "settings: 10%\nsettings: 33%\nsettings: 50%\nsettings: 60%\nsettings: 70%\n"
              "settings: 80%\nsettings: 100%\n");
    EXPECT_THAT(out(), HasSubstr("Saving Settings...\nSettings Saved\n"));
}

TEST_F(CliCommandTest, OutcomeOtherThanDoneIsExitStatusOne) {
    for (Outcome outcome : {Outcome::Failed, Outcome::Cancelled}) {
        freshStreams();
        EXPECT_EQ(run({"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "restore", "s.hv"},
                      ctl::RestoreSettings,
                      [&](WorkflowHost& host) {
                          host.RecordOutcome({outcome, {"Restore Failed"}});
                      }),
                  1);
        // The outcome's own text does not go to the error stream; the exit status is what reports
        // the failure there.
        EXPECT_EQ(err(), "");
    }
}

// --- Exit by signal -----------------------------------------------------------------------

// The test's virtual clock, with a signal delivered as the system would once it reads atUs:
// wherever the program happens to be then, between its own looks at the signals.
class SignallingClock final : public Clock {
  public:
    SignallingClock(VirtualClock& base, int64_t atUs, int signal)
        : base_(base), atUs_(atUs), signal_(signal) {}
    int64_t nowUs() const override { return base_.nowUs(); }
    int64_t wallUs() const override { return base_.wallUs(); }
    // The base clock moves first, then the signal is noted, once. If a sleep passes over the
    // chosen time, the signal comes at the end of that sleep: one due at 50 ms during a sleep to
    // 200 ms is noted at 200 ms.
    void sleepUntilUs(int64_t atUs) override {
        base_.sleepUntilUs(atUs);
        if (!fired_ && base_.nowUs() >= atUs_) {
            fired_ = true;
            CliSignals::Note(signal_);
        }
    }
    // False after a run means that the run ended before the chosen time, so no signal was
    // delivered.
    bool fired() const { return fired_; }

  private:
    VirtualClock& base_;
    int64_t atUs_;
    int signal_;
    bool fired_ = false;
};

// One SIGTERM anywhere in identify ends it: a notice, where it stopped, exit 1. A signal that
// came after Connect's last pause used to be lost, and identify ended 0.
TEST_F(CliCommandTest, OneSignalAnywhereInIdentifyEndsIt) {
    int fired = 0;
    // 30 runs, with the signal 50 ms later each time, to hit the pauses of Connect and the steps
    // between them.
    for (int64_t afterMs = 50; afterMs <= 1500; afterMs += 50) {
        freshStreams();
        // The time is counted from now, because the fixture's clock keeps running on from one run
        // to the next.
        SignallingClock signalling(clock, clock.nowUs() + afterMs * 1000, SIGTERM);
        const int status = run({"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "identify"},
                               0, {}, -1, nullptr, &signalling);
        if (!signalling.fired()) {
            // Connect had ended: nothing left to stop.
            EXPECT_EQ(status, 0) << afterMs;
            continue;
        }
        ++fired;
        EXPECT_EQ(status, 1) << afterMs << " ms: " << err();
        EXPECT_THAT(err(), HasSubstr("qor-cli: stopping after the current step")) << afterMs;
        EXPECT_THAT(err(), HasSubstr("qor-cli: Stopped before ")) << afterMs;
        // The log has to show that the signal went through OnCancel.
        EXPECT_THAT(logRecords("FUNCTION"), ::testing::Contains("OnCancel")) << afterMs;
    }
    // Connect to this unit takes almost a second here: most of the times fell inside it.
    EXPECT_GE(fired, 15);
}

TEST_F(CliCommandTest, SignalsDuringATransferWithoutATerminalAbortAtTheNextPacket) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        freshStreams();
        bool aborted = false;
        const int status =
            run({"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "upgrade", "b.zip"},
                ctl::Upgrade, [&](WorkflowHost& host) {
                    CommandState& state = process->session().m_Command;
                    // The body stands in for the transfer, so it has to mark the download as
                    // active itself; the signal is then handled as one that arrives during a
                    // transfer.
                    state.g_DownloadActive = true;
                    host.Observer().imageStarted("fp.hex", 1000);
                    for (int packet = 0; packet < 10 && !host.AbortRequested(); ++packet) {
                        if (packet == 3)
                            CliSignals::Note(signal);
                        // Further signals only repeat the notice.
                        if (packet == 4)
                            CliSignals::Note(SIGINT);
                        host.Observer().dispatchPendingEvent();
                    }
                    // Read before the later signal and wait, so that it tells what the signal
                    // inside the loop did.
                    aborted = host.AbortRequested();
                    host.Observer().imageEnded(false);
                    // The abort ends the transfer; a wait already running would run out.
                    CliSignals::Note(signal);
                    host.WaitWithProgress("Waiting for the unit to restart", 1000);
                    host.RecordOutcome({Outcome::Cancelled, {}});
                });
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(aborted);
        // The notice adapts to what is under way: the wait of 1000 ms is given as about 1 s, while
        // the packet loop gets "a few seconds".
        const std::string stopping =
            "qor-cli: stopping after the current step (the wait under way ends in about 1 s).\n";
        // The image was started but ended with false and without a progress report, hence 0 of 1
        // image and 0 bytes.
        EXPECT_EQ(err(), kKeepConnected +
                             "fp.hex: sending 1000 bytes\n"
                             "qor-cli: stopping after the current step (a few seconds).\n" +
                             stopping + "sent 0 of 1 image, 0 bytes in 0:00\n")
            << CliSignalName(signal);
        EXPECT_THAT(logRecords("FUNCTION"), ::testing::Contains("OnCancel"));
    }
}

TEST_F(CliCommandTest, InterruptAtATerminalAsksFirst) {
    int answers[2];
    ASSERT_EQ(::pipe(answers), 0);
    // First "x" (asked again), then "n": the transfer goes on; at the second interrupt, "y".
    const std::string typed = "x\nn\ny\n";
    // The answers are written before the run, since the test has one thread and could not type
    // while qor-cli waits. Both questions read from this pipe, so the first must leave the line
    // "y" for the second.
    ASSERT_EQ(::write(answers[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    int packetsSent = 0;
    const int status = run(
        {"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "upgrade", "b.zip"}, ctl::Upgrade,
        [&](WorkflowHost& host) {
            process->session().m_Command.g_DownloadActive = true;
            for (int packet = 0; packet < 10; ++packet) {
                // Packets 0 and 1 are sent; at packet 2 the answer is "n", so 2, 3 and 4 are sent
                // too; at packet 5 the answer is "y" and the loop stops before counting it. That
                // makes 5.
                if (packet == 2 || packet == 5)
                    CliSignals::Note(SIGINT);
                // The question is asked and answered inside this call, so the abort check after it
                // already sees the answer.
                host.Observer().dispatchPendingEvent();
                if (host.AbortRequested())
                    break;
                ++packetsSent;
            }
            host.RecordOutcome({host.AbortRequested() ? Outcome::Cancelled : Outcome::Done, {}});
        },
        answers[0]);
    ::close(answers[0]);
    ::close(answers[1]);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(packetsSent, 5);
    const std::string question =
        "Are you sure?\n\n(Exit will abort the current download\nleaving the board or unit "
        "unusable.)\n";
    // The "x" gets the prompt again but not the whole question. The body reports no image, and
    // neither the keep-connected line nor a closing total appears.
    EXPECT_EQ(err(), question + "Abort? [y/n] Abort? [y/n] qor-cli: the transfer goes on.\n" +
                         question +
                         "Abort? [y/n] qor-cli: stopping after the current step (a few "
                         "seconds).\n");
}

TEST_F(CliCommandTest, FurtherSignalsDuringASettingsCommandOnlyRepeatTheNotice) {
    // The command stops at its next exchange by itself and puts the unit back first: a
    // second signal must not cut that short.
    for (const auto& [name, id] :
         {std::pair{"save", ctl::SaveSettings}, std::pair{"restore", ctl::RestoreSettings}}) {
        freshStreams();
        bool ranToItsEnd = false;
        const int status =
            run({"--device", "sim:halvora-iii-hdmi", "--baud", "19200", name, "s.hv"}, id,
                [&](WorkflowHost& host) {
                    // The download is not marked active here, so both signals fall on a settings
                    // command. The body does not look at the abort request, and reaching its end
                    // shows that neither signal cut it off.
                    for (int signal : {SIGTERM, SIGINT}) {
                        CliSignals::Note(signal);
                        host.Observer().dispatchPendingEvent();
                    }
                    ranToItsEnd = true;
                    CommandOutcome outcome{Outcome::Cancelled, {"Restore Failed"}};
                    outcome.stopped =
                        "Stopped before the rest of the file; the unit may hold "
                        "part of the file.";
                    // As the commands do: where it stopped goes under the status line.
                    host.Observer().statusDetail(outcome.stopped);
                    host.RecordOutcome(outcome);
                });
        EXPECT_EQ(status, 1) << name;
        EXPECT_TRUE(ranToItsEnd) << name;
        const std::string stopping = "qor-cli: stopping after the current step (a few seconds).\n";
        // The notice appears once per signal, and the detail follows with the program's prefix.
        EXPECT_THAT(err(), HasSubstr(stopping + stopping +
                                     "qor-cli: Stopped before the rest of the file; the unit may "
                                     "hold part of the file.\n"))
            << name;
    }
}

TEST_F(CliCommandTest, RealInterruptAbortsAnUpgradeAndEndsCleanly) {
    struct sigaction before {};
    // With no new action given, sigaction just reads the present one, for the comparison at the
    // end.
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &before), 0);
    std::string privateFolder;
    const int status =
        run({"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "upgrade", "b.zip"},
            ctl::Upgrade, [&](WorkflowHost& host) {
                // A local of the body, so its folder is removed when the body returns normally.
                // Had the signal ended the process, the folder would have stayed.
                PrivateFolder folder;
                // In a lambda this leaves the lambda alone and the test goes on; the check below
                // that the path is not empty then fails as well.
                ASSERT_TRUE(folder.ok());
                privateFolder = folder.path();
                process->session().m_Command.g_DownloadActive = true;
                ::raise(SIGINT);
                // raise returns after the signal handler has run, so the request is pending before
                // the first packet and sendImage returns false without sending one.
                const bool sent = sendImage(host, "fp.hex", 1000, 100, 10);
                host.RecordOutcome({sent ? Outcome::Done : Outcome::Cancelled, {}});
            });
    EXPECT_EQ(status, 1);
    EXPECT_THAT(err(), HasSubstr("qor-cli: stopping after the current step"));
    EXPECT_FALSE(privateFolder.empty());
    EXPECT_FALSE(fs::exists(privateFolder));
    // The record before the last: a separator line closes the log after it.
    EXPECT_EQ(readLog().rbegin()[1].text, "Log File Closed");
    // The handler that was there before the run is back.
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace

// --- files the commands may not use -------------------------------------------------------

// A file qor-cli may not use is named with the reason, on a line of its own, before it connects.
TEST_F(CliCommandTest, RefusedFilesAreNamedWithTheReason) {
    const fs::path pipe = fs::absolute(workDir() / "settings.hv");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // No body is given, as the run must end before a command starts. Opening a named pipe for
    // writing normally waits for a reader, so the check must not simply open the file.
    EXPECT_EQ(run({"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "save", pipe.string()}),
              1);
    // Refused before anything is connected, with the line the save itself would give.
    EXPECT_EQ(out(), "");
    EXPECT_EQ(err(), "qor-cli: cannot save to \"" + pipe.string() +
                         "\": it is a named pipe, not a regular file\n");
    // The refusal must leave the pipe in place, neither removed nor replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(pipe));

    freshStreams();
    // The device exists and can be read, so it is the kind of file that is refused, not a missing
    // one.
    EXPECT_EQ(run({"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "restore", "/dev/zero"}),
              1);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(err(),
              "qor-cli: cannot restore from \"/dev/zero\": it is a character device, not a "
              "regular file\n");
}
