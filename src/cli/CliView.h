#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "cli/TerminalText.h"
#include "support/View.h"

class CliView;
class Clock;
struct SessionState;

// What the terminal front end does once the main dialog is up: choose port and rate, run one
// command through the dialog, and give the program's exit status.
using CliSession = std::function<int(DialogEvents& dialog, CliView& view)>;

// What the command under way is, for its progress report and for what a signal does.
enum class CliTask {
    Identify,         // Connect, also before every other command: a second signal ends it at once
    Transfer,         // upgrade, upgrade boards, recovery: Exit stops before the next step
    SaveSettings,     // settings commands: a percent of their steps; Exit stops them at the
    RestoreSettings,  // next exchange, after they put the unit back
};

// The main window as a terminal shows it: status-line and connection-line texts are printed
// as they change, message boxes and progress go to the error stream, the controls keep their
// state so the dialog's logic reads back what it set. File dialogs take the paths the command
// line named. SIGINT, SIGTERM and SIGHUP (see CliSignals) arrive as the Exit button.
class CliView final : public View {
  public:
    CliView(std::FILE* out, std::FILE* err);

    // quiet: only the result (see printResult) and errors. json: a command writes its result
    // as JSON on the output stream, so the status texts go to the error stream.
    void setOutput(bool quiet, bool json);
    bool quiet() const { return quiet_; }
    bool json() const { return json_; }
    // --baud auto: the commands' Connect tries the rates in turn (see CliAutoBaud).
    void setAutoBaud(bool autoBaud) { autoBaud_ = autoBaud; }
    bool autoBaud() const { return autoBaud_; }
    // A Connect of this run identified a unit (CliRunPreferences).
    void noteUnitIdentified() { unitIdentified_ = true; }
    bool unitIdentified() const { return unitIdentified_; }
    // The status and connection texts as they stand now, on the output stream: the result a
    // quiet run prints at its end.
    void printResult();
    const SessionState* processState() const { return state_; }

    void setSession(CliSession session) { session_ = std::move(session); }
    // The session's result; 1 when no session ran.
    int exitStatus() const { return exitStatus_; }
    // Answers for the next open or save file dialogs, in order (later commands take paths).
    void queueFileAnswer(std::string path) { fileAnswers_.push_back(std::move(path)); }

    // What the progress report reads: the process's transfer amounts, the name of the image
    // being sent and the clock for rates. Set once the process exists.
    void watch(const SessionState& state, const std::string& currentFile, const Clock& clock);
    // Where the Exit question during a transfer is answered: a terminal's descriptor, or -1.
    void setQuestionInput(int fd) { questionFd_ = fd; }

    // The command from here on; file is what it works on (for messages).
    void startTask(CliTask task, std::string file = {});
    CliTask task() const { return task_; }
    const std::string& taskFile() const { return taskFile_; }
    // Ends the progress line of the task.
    void endTask();
    // True once Exit was delivered to the dialog and accepted: nothing new may start.
    bool exitRequested() const { return exitAccepted_; }
    // "qor-cli: " and the text, on the error stream, as its own line.
    void notice(const std::string& text);
    // A notice that is neither result nor error: left out when quiet.
    void info(const std::string& text);
    // One line on the output stream, as it is (a command's JSON).
    void printLine(const std::string& text);

    // View
    void setText(int id, const std::string& text) override;
    std::string text(int id) const override;
    void setEnabled(int id, bool enabled) override { enabled_[id] = enabled; }
    bool isEnabled(int id) const override;
    void setVisible(int id, bool visible) override { visible_[id] = visible; }
    bool isVisible(int id) const override;
    void setProgressRange(int low, int high) override;
    void setProgressPos(int pos) override { progressPos_ = pos; }
    void startupNotice(const std::string& text) override { notice(text); }
    // The line beneath the status line (why the port did not open, why an upgrade whose
    // images went in still failed) is a notice of its own.
    void setStatusDetail(const std::string& detail) override;
    void repaintNow() override;
    void waitStarted(uint32_t ms) override;
    void pauseStarted(uint32_t ms) override;
    int selection(int listId) const override;
    void setSelection(int listId, int index) override { selection_[listId] = index; }
    bool isChecked(int id) const override;
    void setChecked(int id, bool checked) override { checked_[id] = checked; }
    Answer frameworkMessageBox(const std::string& text, Buttons buttons, Icon icon) override;
    void windowMessageBox(const std::string& text) override;
    std::optional<std::string> openFileDialog(const FileDialogRequest& request) override;
    std::optional<std::string> saveFileDialog(const FileDialogRequest& request) override;
    void showAbout(const std::string& versionLine, const std::string& noticeLine,
                   const std::string& makerLine) override;
    // Serves a signal that arrived as the Exit button; true when there was one.
    bool dispatchPendingEvent() override;
    void closeDialog() override { closed_ = true; }
    void runModal(DialogEvents& events) override;

  private:
    // One image being sent (or, for the settings commands, their pass over the bar).
    struct ProgressRun {
        bool active = false;
        int64_t startUs = 0;
        std::string name;
        int shownPercent = -1;              // the last percent printed as a plain line
        std::optional<uint32_t> drawnDone;  // the amount the terminal line shows
    };

    // Prints a text with its line breaks; ends it with one when it has none at its end.
    // Latin-1 texts (the dialog's, the unit's) are converted for the terminal; the program's
    // own notices keep their bytes (file names). Control characters are escaped in both.
    enum class Encoding { Latin1, Own };
    void printText(std::FILE* stream, const std::string& text, Encoding encoding);
    std::optional<std::string> nextFileAnswer();

    // Progress report.
    void showWaitProgress();
    void showImageProgress();
    void showSettingsProgress();
    void drawProgressLine(const std::string& line);
    void endProgressLine();
    std::string imageProgressLine(uint32_t done, uint32_t total) const;

    // Exit by signal.
    void serveSignal(int signal);
    bool transferUnderWay() const;
    // Commands that must not be cut short: a second signal only repeats the notice.
    bool endsInOrder() const;
    void printStoppingNotice();
    Answer answerExitQuestion(const std::string& text);

    std::FILE* out_;
    std::FILE* err_;
    std::FILE* statusStream_;  // where the status and connection texts go
    bool errIsTerminal_;
    bool quiet_ = false;
    bool json_ = false;
    bool autoBaud_ = false;
    bool unitIdentified_ = false;
    TerminalText terminal_;
    CliSession session_;
    DialogEvents* events_ = nullptr;
    int exitStatus_ = 1;
    bool closed_ = false;
    std::map<int, std::string> texts_;
    std::map<int, bool> enabled_;
    std::map<int, bool> visible_;
    std::map<int, int> selection_;
    std::map<int, bool> checked_;
    std::deque<std::string> fileAnswers_;

    const SessionState* state_ = nullptr;
    const std::string* currentFile_ = nullptr;
    const Clock* clock_ = nullptr;
    CliTask task_ = CliTask::Identify;
    std::string taskFile_;
    int progressHigh_ = 100;
    int progressPos_ = 0;
    bool nextRunIsWait_ = false;
    bool waitRunning_ = false;  // the bar counts the milliseconds of a wait
    int64_t waitEndsUs_ = 0;    // when the last wait or pause that began ends
    bool imageSeen_ = false;
    ProgressRun run_;
    std::string drawnLine_;  // the progress line on the terminal; empty when none is open

    int questionFd_ = -1;
    int exitSignal_ = 0;  // the signal whose Exit is being delivered
    bool exitAccepted_ = false;
};
