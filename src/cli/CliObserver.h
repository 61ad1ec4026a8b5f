#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>

#include "cli/TerminalText.h"
#include "support/CommandObserver.h"

class Clock;

// What the command under way is, for what a signal does and what the terminal reports.
enum class CliTask {
    Identify,         // Connect, also before every other command: a second signal ends it at once
    Transfer,         // upgrade, upgrade boards, recovery: Exit stops before the next step
    SaveSettings,     // settings commands: a percent of their steps; Exit stops them at the
    RestoreSettings,  // next exchange, after they put the unit back
};

// qor-cli's side of a running command: what the command reports, shown on the terminal.
//
// How the command-line flow uses it:
//  - Make one per run, with the run's output and error streams and its clock (rates and
//    times are read from the clock). setOutput() for --quiet and --json; setQuestionInput()
//    with a terminal's descriptor (or -1) where an interrupt's question is answered.
//  - setStopHandler(): what Exit does. SIGINT, SIGTERM and SIGHUP (see CliSignals) are served
//    in dispatchPendingEvent(), which the command calls between its steps: the handler asks
//    the command to stop and returns whether it agreed. The question is asked by
//    confirmStop() called from within the handler (by the command or the handler itself): for
//    an interrupt with a question input it asks at the terminal; otherwise, and outside the
//    handler, the signal is the answer (yes). With no handler set, a signal ends the run at
//    once by throwing CliInterrupted. After a stop was agreed, exitRequested() is true and
//    nothing new may start; further signals during a transfer or a settings command only
//    repeat the notice (they stop in order by themselves).
//  - startTask() before each command (Identify for Connect, then the command's kind) and
//    endTask() when it returns: endTask() closes the progress line and, after a transfer,
//    prints its summary line (images, bytes, time, average rate).
//  - CliInterrupted is thrown out of dispatchPendingEvent() by a second signal during Connect
//    (or any signal with no stop handler): the flow catches it where the run ends, calls
//    endTask() and says "stopped by ..." through notice().
//  - At the end of a quiet run without --json, printResult() prints the status and
//    connection texts as they stand.
//
// Status and connection texts go to the output stream as they change (to the error stream
// with --json, whose output stream carries the JSON); progress, notices and message boxes go
// to the error stream. On a terminal the progress line is redrawn in place within the
// terminal's width, read at each redraw; otherwise progress is a plain line per tenth.
class CliObserver final : public CommandObserver {
  public:
    // codeset: the terminal's encoding as iconv names it; empty for the locale's.
    CliObserver(std::FILE* out, std::FILE* err, const Clock& clock, std::string codeset = {});

    // quiet: only the result (see printResult) and errors. json: a command writes its result
    // as JSON on the output stream, so the status texts go to the error stream.
    void setOutput(bool quiet, bool json);
    bool quiet() const { return quiet_; }
    bool json() const { return json_; }
    // Where the Exit question after an interrupt is answered: a terminal's descriptor, or -1.
    void setQuestionInput(int fd) { questionFd_ = fd; }
    // Asks the running command to stop; true when it agreed.
    void setStopHandler(std::function<bool()> stop) { stop_ = std::move(stop); }
    // The error stream's width in columns as it is now, read at each redraw of the progress
    // line; 0 when unknown. Set, the error stream counts as a terminal (tests use this; by
    // default it is the terminal's own width when the error stream is one).
    void setTerminalWidth(std::function<int()> columns);

    // The command from here on; file is what it works on (for messages).
    void startTask(CliTask task, std::string file = {});
    CliTask task() const { return task_; }
    const std::string& taskFile() const { return taskFile_; }
    // Ends the task's progress line; after images went, prints the transfer's summary.
    void endTask();
    // True once Exit was accepted: nothing new may start.
    bool exitRequested() const { return exitAccepted_; }

    // "qor-cli: " and the text, on the error stream, as its own line.
    void notice(const std::string& text);
    // A notice that is neither result nor error: left out when quiet.
    void info(const std::string& text);
    // One line on the output stream, as it is (a command's JSON).
    void printLine(const std::string& text);
    // The status and connection texts as they stand now, on the output stream.
    void printResult();
    const std::string& status() const { return status_; }
    const std::string& connection() const { return connection_; }

    // CommandObserver
    void statusText(const std::string& text) override;
    void connectionText(const std::string& text) override;
    void statusDetail(const std::string& detail) override;
    void imageStarted(const std::string& name, uint32_t imageBytes) override;
    void imageProgress(uint32_t doneBytes) override;
    void imageEnded(bool sent) override;
    void waitStarted(const std::string& what, uint32_t ms) override;
    void waitProgress(uint32_t doneMs) override;
    void pauseStarted(uint32_t ms) override;
    void stepProgress(int percent) override;
    void retries(uint32_t) override {}  // the window's counter; the debug log has each retry
    PromptAnswer messageBox(const std::string& text, PromptButtons buttons,
                            PromptIcon icon) override;
    void windowMessageBox(const std::string& text) override;
    bool confirmStop(const std::string& question) override;
    bool dispatchPendingEvent() override;

  private:
    // Latin-1 texts (the program's, the unit's) are converted for the terminal; the program's
    // own notices keep their bytes (file names). Control characters are escaped in both.
    enum class Encoding { Latin1, Own };
    void printText(std::FILE* stream, const std::string& text, Encoding encoding);
    void showStatus(std::string& current, const std::string& text);

    // Progress report.
    bool errIsTerminal() const { return static_cast<bool>(columns_); }
    // The progress lines, fitted to the terminal when it is one.
    std::string imageLine() const;
    std::string waitLine() const;
    // The first of lines that fits the terminal (the first when it is not one); when none
    // fits, cut shortened (marked "...") before tail.
    std::string fit(std::initializer_list<std::string> lines, const std::string& cut,
                    const std::string& tail) const;
    void plainLine(const std::string& line);
    void drawProgressLine(const std::string& line);
    void endProgressLine();
    // The longest line that fits the terminal now; 0 for no limit.
    size_t usableColumns() const;
    size_t columnsOf(const std::string& text) const;
    std::string cutToColumns(const std::string& text, size_t columns) const;
    void printSummary();

    // Exit by signal.
    void serveSignal(int signal);
    bool endsInOrder() const;
    void printStoppingNotice();
    bool answerExitQuestion(const std::string& text);

    // One image being sent.
    struct Image {
        bool active = false;
        std::string name;  // as shown: controls escaped
        uint32_t total = 0;
        uint32_t done = 0;
        int64_t startUs = 0;
        int shownPercent = -1;  // the last percent printed as a plain line
        bool drawn = false;     // the terminal line shows `done`
    };
    // The images of one transfer task, for its summary.
    struct Transfer {
        int started = 0;
        int sent = 0;
        uint64_t bytes = 0;
        int64_t sendingUs = 0;
    };
    struct Wait {
        bool active = false;
        std::string what;
        uint32_t ms = 0;
        uint32_t done = 0;
    };

    std::FILE* out_;
    std::FILE* err_;
    const Clock& clock_;
    std::FILE* statusStream_;  // where the status and connection texts go
    bool quiet_ = false;
    bool json_ = false;
    TerminalText terminal_;
    std::function<int()> columns_;  // set when the error stream is a terminal
    std::string status_;
    std::string connection_;

    CliTask task_ = CliTask::Identify;
    std::string taskFile_;
    Image image_;
    Transfer transfer_;
    Wait wait_;
    int settingsShownPercent_ = -1;
    int64_t waitEndsUs_ = 0;  // when the last wait or pause that began ends
    bool lineOpen_ = false;   // a progress line is on the terminal, not yet ended
    std::string drawnLine_;
    size_t drawnColumns_ = 0;

    std::function<bool()> stop_;
    int questionFd_ = -1;
    int exitSignal_ = 0;  // the signal whose Exit is being served
    bool exitAccepted_ = false;
};
