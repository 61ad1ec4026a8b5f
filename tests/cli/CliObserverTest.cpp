// What qor-cli shows of a running command, driven by a scripted sequence of the command's
// events: no dialog, no process, no unit behind it. Output goes to memory; time is virtual.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CliObserver.h"
#include "cli/CliSignals.h"
#include "support/Clock.h"

namespace {

const std::string kKeepConnected =
    "qor-cli: keep the unit switched on and connected until this command ends.\n";
const std::string kRedraw = "\r\x1b[K";

// A stream written to memory, read back as a whole.
class MemoryStream {
  public:
    MemoryStream() : file_(::open_memstream(&buffer_, &size_)) {}
    ~MemoryStream() {
        std::fclose(file_);
        std::free(buffer_);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    std::FILE* file() { return file_; }
    std::string text() {
        std::fflush(file_);
        return std::string(buffer_, size_);
    }

  private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
};

class CliObserverTest : public ::testing::Test {
  protected:
    void SetUp() override { CliSignals::Clear(); }
    void TearDown() override { CliSignals::Clear(); }

    // The error stream as a terminal of this many columns (which the test may change).
    void onTerminal(int columns) {
        width = columns;
        observer.setTerminalWidth([this] { return width; });
    }
    // One image as the transfer engine reports it: a packet of `bytes` every `ms`.
    void sendImage(const std::string& name, uint32_t total, uint32_t bytes, uint32_t ms) {
        observer.imageStarted(name, total);
        observer.imageProgress(0);
        for (uint32_t done = 0; done < total;) {
            clock.sleepMs(ms);
            done += bytes;
            observer.imageProgress(done);
        }
        observer.imageEnded(true);
    }

    VirtualClock clock{1'000'000};
    MemoryStream out;
    MemoryStream err;
    CliObserver observer{out.file(), err.file(), clock, "UTF-8"};
    int width = 0;
};

// --- status texts and notices -------------------------------------------------------------

TEST_F(CliObserverTest, TextsGoWhereTheOutputModeSays) {
    struct Case {
        bool quiet;
        bool json;
        std::string out;
        std::string err;
    };
    const std::string texts = "Connecting...\nConnected\nVers: caf\xC3\xA9 \\x1B[2J\n";
    const std::string detail = "qor-cli: cannot open \"/dev/ttyS0\": Permission denied\n";
    const std::string info = "qor-cli: a unit answered at 19200 baud.\n";
    for (const Case& c : {
             Case{false, false, texts, detail + info},
             Case{true, false, "", detail},
             Case{false, true, "{}\n", texts + detail + info},
             Case{true, true, "{}\n", detail},
         }) {
        MemoryStream o;
        MemoryStream e;
        CliObserver shown(o.file(), e.file(), clock, "UTF-8");
        shown.setOutput(c.quiet, c.json);
        shown.startTask(CliTask::Identify);
        shown.statusText("Connecting...");
        shown.statusText("Connecting...");  // unchanged: not again
        shown.connectionText("Connected");
        shown.statusText("");  // emptied: nothing to show
        // The unit's text is Latin-1 and must not drive the terminal.
        shown.statusText("Vers: caf\xE9 \x1b[2J");
        shown.statusDetail("cannot open \"/dev/ttyS0\": Permission denied");
        shown.statusDetail("");
        shown.info("a unit answered at 19200 baud.");
        if (c.json)
            shown.printLine("{}");
        shown.endTask();
        EXPECT_EQ(o.text(), c.out) << c.quiet << c.json;
        EXPECT_EQ(e.text(), c.err) << c.quiet << c.json;
    }
}

TEST_F(CliObserverTest, AQuietRunPrintsItsResultAtTheEnd) {
    observer.setOutput(true, false);
    observer.statusText("Connecting...");
    observer.connectionText("Connected");
    observer.statusText("Download Successful");
    EXPECT_EQ(out.text(), "");
    observer.printResult();
    EXPECT_EQ(out.text(), "Download Successful\nConnected\n");
}

TEST_F(CliObserverTest, MessageBoxesGoToTheErrorStreamAndChangeNothing) {
    EXPECT_EQ(observer.messageBox("Write failed", PromptButtons::Ok, PromptIcon::Error),
              PromptAnswer::Ok);
    // No one is there to agree.
    EXPECT_EQ(observer.messageBox("Replace it?", PromptButtons::OkCancel, PromptIcon::Question),
              PromptAnswer::Cancel);
    observer.windowMessageBox("Unit Not Responding\nCheck the cable");
    EXPECT_EQ(err.text(), "Write failed\nReplace it?\nUnit Not Responding\nCheck the cable\n");
    EXPECT_EQ(out.text(), "");
}

// --- progress without a terminal ----------------------------------------------------------

// The rate is image bytes over time: 48000 image bytes in 24 s is 2000 B/s, whatever the
// length of the HEX text they came from. The converter's images are named like the others.
TEST_F(CliObserverTest, ImageProgressAndSummaryInImageBytes) {
    observer.startTask(CliTask::Transfer, "b.zip");
    observer.statusText("Downloading Software...\nfile: fp.hex");
    sendImage("fp.hex", 48000, 4000, 2000);
    observer.statusText("Waiting for Mode Change...");
    observer.waitStarted("unit restarting", 8000);  // a wait prints nothing here
    clock.sleepMs(8000);
    observer.waitProgress(8000);
    sendImage("XAV9_DSP.S", 1000, 250, 500);
    observer.endTask();
    EXPECT_EQ(err.text(), kKeepConnected +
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
                              "XAV9_DSP.S: sending 1000 bytes\n"
                              "XAV9_DSP.S: 25%, 500 B/s, 0:01 left\n"
                              "XAV9_DSP.S: 50%, 500 B/s, 0:01 left\n"
                              "XAV9_DSP.S: 75%, 500 B/s, 0:00 left\n"
                              "XAV9_DSP.S: 100%, 500 B/s, 0:00 left\n"
                              // 49000 bytes in 24 s + 2 s; the wait between is not counted.
                              "sent 2 images, 49000 bytes in 0:26 (1884 B/s average)\n");
    EXPECT_EQ(out.text(), "Downloading Software...\nfile: fp.hex\nWaiting for Mode Change...\n");
}

TEST_F(CliObserverTest, SummaryOfATransferThatStopped) {
    observer.startTask(CliTask::Transfer, "b.zip");
    sendImage("fp.hex", 1000, 500, 1000);
    observer.imageStarted("main.hex", 4000);
    clock.sleepMs(3000);
    observer.imageProgress(3000);
    observer.imageEnded(false);
    observer.endTask();
    EXPECT_EQ(err.text(), kKeepConnected +
                              "fp.hex: sending 1000 bytes\n"
                              "fp.hex: 50%, 500 B/s, 0:01 left\n"
                              "fp.hex: 100%, 500 B/s, 0:00 left\n"
                              "main.hex: sending 4000 bytes\n"
                              "main.hex: 75%, 1000 B/s, 0:01 left\n"
                              "sent 1 of 2 images, 4000 bytes in 0:05 (800 B/s average)\n");
    // A command that sent nothing has nothing to sum up.
    MemoryStream e;
    CliObserver idle(out.file(), e.file(), clock, "UTF-8");
    idle.startTask(CliTask::Transfer, "b.zip");
    idle.endTask();
    EXPECT_EQ(e.text(), "");
}

TEST_F(CliObserverTest, QuietTransferShowsNoProgress) {
    observer.setOutput(true, false);
    observer.startTask(CliTask::Transfer, "b.zip");
    sendImage("fp.hex", 1000, 500, 1000);
    observer.endTask();
    EXPECT_EQ(err.text(), "");
}

TEST_F(CliObserverTest, SettingsStepsAsPlainLines) {
    observer.startTask(CliTask::SaveSettings, "s.hv");
    for (int percent : {0, 1, 10, 33, 50, 60, 60, 100, 10, 20})
        observer.stepProgress(percent);
    observer.endTask();
    // The bar set back starts a new pass.
    EXPECT_EQ(err.text(),
              "settings: 10%\nsettings: 33%\nsettings: 50%\nsettings: 60%\nsettings: 100%\n"
              "settings: 10%\nsettings: 20%\n");
}

// --- progress on a terminal ---------------------------------------------------------------

TEST_F(CliObserverTest, OnATerminalTheLineIsRedrawnInPlace) {
    onTerminal(80);
    observer.startTask(CliTask::Transfer, "b.zip");
    sendImage("fp.hex", 4000, 1000, 1000);
    observer.statusText("Waiting for Mode Change...");
    observer.waitStarted("unit restarting", 1000);
    for (uint32_t ms : {300, 600, 900, 1000}) {
        clock.sleepMs(300);
        observer.waitProgress(ms);
    }
    observer.endTask();
    EXPECT_EQ(err.text(), kKeepConnected + kRedraw + "fp.hex: 0%" + kRedraw +
                              "fp.hex: 25%, 1000 B/s, 0:03 left" + kRedraw +
                              "fp.hex: 50%, 1000 B/s, 0:02 left" + kRedraw +
                              "fp.hex: 75%, 1000 B/s, 0:01 left" + kRedraw +
                              "fp.hex: 100%, 1000 B/s, 0:00 left\n" + kRedraw +
                              "unit restarting: 30%, 0:01 left" + kRedraw +
                              "unit restarting: 60%, 0:01 left" + kRedraw +
                              "unit restarting: 90%, 0:01 left\n"
                              "sent 1 image, 4000 bytes in 0:04 (1000 B/s average)\n");
    EXPECT_EQ(out.text(), "Waiting for Mode Change...\n");
}

// What a terminal of `columns` shows of the bytes written to it: each row as it stands at
// the end. Carriage return, erase to the end of the row, line feed, and a wrap to the next row
// when a character goes past the last column; UTF-8 characters take one column.
std::vector<std::string> screenRows(const std::string& bytes, size_t columns) {
    std::vector<std::vector<std::string>> cells(1);
    size_t row = 0;
    size_t column = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (bytes.compare(i, 3, "\x1b[K") == 0) {
            cells[row].resize(std::min(cells[row].size(), column));
            i += 2;
        } else if (byte == '\r') {
            column = 0;
        } else if (byte == '\n') {
            cells.emplace_back();
            ++row;
            column = 0;
        } else if ((byte & 0xC0) == 0x80 && column > 0) {
            cells[row][column - 1] += bytes[i];  // the rest of the character before
        } else {
            if (column == columns) {
                cells.emplace_back();
                ++row;
                column = 0;
            }
            if (cells[row].size() <= column)
                cells[row].resize(column + 1, " ");
            cells[row][column++] = std::string(1, bytes[i]);
        }
    }
    std::vector<std::string> rows;
    for (const auto& line : cells) {
        rows.emplace_back();
        for (const std::string& cell : line)
            rows.back() += cell;
    }
    return rows;
}

// At 20 columns every redraw used to leave the start of the line on the row above.
TEST_F(CliObserverTest, ANarrowTerminalGetsALineThatFits) {
    onTerminal(20);
    observer.startTask(CliTask::Transfer, "b.zip");
    observer.info("go");
    sendImage("HV_FP_V450.hex", 4000, 1000, 1000);
    observer.waitStarted("unit restarting", 1000);
    clock.sleepMs(500);
    observer.waitProgress(500);
    observer.waitProgress(1000);
    sendImage("a_much_longer_name.hex", 2000, 1000, 1000);
    observer.endTask();
    const std::string written = err.text();
    EXPECT_EQ(written, "qor-cli: go\n" + kKeepConnected + kRedraw + "HV_FP_V450.hex: 0%" + kRedraw +
                           "HV_FP_V450.hex: 25%" + kRedraw + "HV_FP_V450.hex: 50%" + kRedraw +
                           "HV_FP_V450.hex: 75%" + kRedraw + "HV_FP_V450...: 100%\n" + kRedraw +
                           "waiting: 50%\n" + kRedraw + "a_much_longe...: 0%" + kRedraw +
                           "a_much_long...: 50%" + kRedraw +
                           "a_much_lon...: 100%\n"
                           "sent 2 images, 6000 bytes in 0:06 (1000 B/s average)\n");
    // Each line ends as one row: nothing left over from a redraw.
    const std::vector<std::string> rows = screenRows(written, 20);
    const std::vector<std::string> expected = {
        "qor-cli: go",          "qor-cli: keep the un", "it switched on and c",
        "onnected until this ", "command ends.",        "HV_FP_V450...: 100%",
        "waiting: 50%",         "a_much_lon...: 100%",  "sent 2 images, 6000 ",
        "bytes in 0:06 (1000 ", "B/s average)",         "",
    };
    EXPECT_EQ(rows, expected);
}

// At any width, each progress line ends as exactly one row of the terminal.
TEST_F(CliObserverTest, NoWidthLeavesAFragment) {
    for (int columns = 1; columns <= 60; ++columns) {
        MemoryStream e;
        CliObserver shown(out.file(), e.file(), clock, "UTF-8");
        shown.setTerminalWidth([columns] { return columns; });
        shown.startTask(CliTask::Transfer, "b.zip");
        shown.imageStarted("caf\xC3\xA9_front_panel.hex", 3000);
        for (uint32_t done : {1000, 2000, 3000}) {
            clock.sleepMs(700);
            shown.imageProgress(done);
        }
        shown.imageEnded(true);
        shown.waitStarted("unit restarting", 3000);
        for (uint32_t ms : {1000, 2000})
            shown.waitProgress(ms);
        shown.startTask(CliTask::RestoreSettings, "s.hv");
        for (int percent : {30, 70, 100})
            shown.stepProgress(percent);
        shown.endTask();
        const std::string written = e.text();
        // The summary line between the commands is no redraw: it may wrap.
        const size_t summary = written.find("sent 1 image");
        ASSERT_NE(summary, std::string::npos);
        const size_t summaryEnd = written.find('\n', summary) + 1;
        for (const std::string& part :
             {written.substr(written.find(kRedraw), summary - written.find(kRedraw)),
              written.substr(summaryEnd)}) {
            const auto lines = static_cast<size_t>(std::count(part.begin(), part.end(), '\n'));
            const std::vector<std::string> rows = screenRows(part, static_cast<size_t>(columns));
            // The row after the last line break is the empty one the cursor is on.
            EXPECT_EQ(rows.size(), lines + 1) << columns << " columns:\n" << part;
        }
    }
}

// The terminal is narrowed under a line: the line stays as the terminal made it and the
// progress goes on below it, fitted; widened, the line takes the room again.
TEST_F(CliObserverTest, TheLineFollowsTheTerminalsWidth) {
    onTerminal(80);
    observer.startTask(CliTask::Transfer, "b.zip");
    observer.imageStarted("fp.hex", 4000);
    clock.sleepMs(1000);
    observer.imageProgress(1000);
    width = 20;
    clock.sleepMs(1000);
    observer.imageProgress(2000);
    clock.sleepMs(1000);
    observer.imageProgress(3000);
    width = 40;
    clock.sleepMs(1000);
    observer.imageProgress(4000);
    observer.imageEnded(true);
    EXPECT_EQ(err.text(), kKeepConnected + kRedraw + "fp.hex: 25%, 1000 B/s, 0:03 left\n" +
                              kRedraw + "fp.hex: 50%" + kRedraw + "fp.hex: 75%" + kRedraw +
                              "fp.hex: 100%, 1000 B/s, 0:00 left\n");
}

// The width comes from the terminal itself, read at each redraw.
TEST_F(CliObserverTest, TheWidthIsTheTerminals) {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_col = 20;
    size.ws_row = 24;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    std::FILE* terminal = ::fdopen(slave, "w");
    ASSERT_NE(terminal, nullptr);
    {
        CliObserver shown(out.file(), terminal, clock, "UTF-8");
        shown.startTask(CliTask::Transfer, "b.zip");
        shown.imageStarted("fp.hex", 4000);
        clock.sleepMs(1000);
        shown.imageProgress(1000);
        size.ws_col = 80;
        ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
        clock.sleepMs(1000);
        shown.imageProgress(2000);
        shown.imageEnded(true);
    }
    std::fclose(terminal);
    std::string shown;
    char buffer[4096];
    for (ssize_t n = 0; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
        shown.append(buffer, static_cast<size_t>(n));
        if (shown.find("left\n") != std::string::npos)
            break;
    }
    ::close(master);
    EXPECT_EQ(shown, kKeepConnected + kRedraw + "fp.hex: 25%" + kRedraw +
                         "fp.hex: 50%, 1000 B/s, 0:02 left\n");
}

// --- Exit by signal -----------------------------------------------------------------------

const std::string kQuestion =
    "Are you sure?\n\n(Exit will abort the current download\nleaving the board or unit "
    "unusable.)";

TEST_F(CliObserverTest, AnInterruptAtATerminalAsksFirst) {
    int answers[2];
    ASSERT_EQ(::pipe(answers), 0);
    // First "x" (asked again), then "n": the transfer goes on; at the second interrupt, "y".
    const std::string typed = "x\nn\ny\n";
    ASSERT_EQ(::write(answers[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    observer.setQuestionInput(answers[0]);
    int asked = 0;
    observer.setStopHandler([&] {
        ++asked;
        return observer.confirmStop(kQuestion);
    });
    observer.startTask(CliTask::Transfer, "b.zip");
    CliSignals::Note(SIGINT);
    EXPECT_TRUE(observer.dispatchPendingEvent());
    EXPECT_FALSE(observer.exitRequested());
    EXPECT_FALSE(observer.dispatchPendingEvent());
    CliSignals::Note(SIGINT);
    EXPECT_TRUE(observer.dispatchPendingEvent());
    EXPECT_TRUE(observer.exitRequested());
    ::close(answers[0]);
    ::close(answers[1]);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(err.text(), kQuestion +
                              "\nAbort? [y/n] Abort? [y/n] qor-cli: the transfer goes on.\n" +
                              kQuestion +
                              "\nAbort? [y/n] qor-cli: stopping after the current step (a few "
                              "seconds).\n");
}

// SIGTERM and SIGHUP are the answer themselves, and so is an interrupt with no terminal; a
// further signal while a transfer stops in order only repeats the notice, saying how long the
// wait under way still runs.
TEST_F(CliObserverTest, OtherSignalsStopWithoutAskingAndATransferEndsInOrder) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        MemoryStream e;
        CliObserver shown(out.file(), e.file(), clock, "UTF-8");
        shown.setStopHandler([&] { return shown.confirmStop(kQuestion); });
        shown.startTask(CliTask::Transfer, "b.zip");
        CliSignals::Note(signal);
        shown.dispatchPendingEvent();
        EXPECT_TRUE(shown.exitRequested());
        shown.waitStarted("unit restarting", 2500);
        CliSignals::Note(SIGINT);
        EXPECT_NO_THROW(shown.dispatchPendingEvent());
        EXPECT_EQ(e.text(),
                  "qor-cli: stopping after the current step (a few seconds).\n"
                  "qor-cli: stopping after the current step (the wait under way ends in about 3 "
                  "s).\n")
            << CliSignalName(signal);
    }
}

// Connect has nothing to put back: a second signal ends it at once, as does any signal when
// nothing can be asked to stop.
TEST_F(CliObserverTest, ASecondSignalDuringConnectEndsTheRun) {
    observer.setStopHandler([] { return true; });
    observer.startTask(CliTask::Identify);
    observer.pauseStarted(500);
    CliSignals::Note(SIGTERM);
    observer.dispatchPendingEvent();
    EXPECT_EQ(err.text(),
              "qor-cli: stopping after the current step (the wait under way ends in about 1 s); "
              "signal again to stop at once.\n");
    CliSignals::Note(SIGINT);
    try {
        observer.dispatchPendingEvent();
        ADD_FAILURE() << "the run went on";
    } catch (const CliInterrupted& stop) {
        EXPECT_EQ(stop.signal, SIGINT);
    }

    CliObserver unstoppable(out.file(), err.file(), clock, "UTF-8");
    CliSignals::Note(SIGHUP);
    EXPECT_THROW(unstoppable.dispatchPendingEvent(), CliInterrupted);
}

}  // namespace
