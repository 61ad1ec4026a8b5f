#include "cli/CliView.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cli/CliSignals.h"
#include "support/Clock.h"
#include "support/SessionState.h"

namespace {

constexpr const char* kNoticePrefix = "qor-cli: ";
// Redraws the terminal line in place: back to its start, clear to its end.
constexpr const char* kRedraw = "\r\x1b[K";
// Shown once per command, before the first image goes out.
constexpr const char* kKeepConnected =
    "keep the unit switched on and connected until this command ends.";
// A name for an image the workflow does not name (DSP and converter images).
constexpr const char* kUnnamedImage = "image";
constexpr int kPercentStep = 10;  // plain lines: one per this many percent
// The bar's end during waits and transfers, and a wait's slice.
constexpr uint32_t kFullBar = 1000;
constexpr uint32_t kSliceMs = 10;
// How often the Exit question looks for a second signal while the user thinks.
constexpr int kQuestionPollMs = 100;

std::string duration(int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

int percentOf(uint64_t done, uint64_t total) {
    if (total == 0)
        return 100;
    return static_cast<int>(std::min<uint64_t>(100, done * 100 / total));
}

}  // namespace

CliView::CliView(std::FILE* out, std::FILE* err)
    : out_(out), err_(err), statusStream_(out), errIsTerminal_(::isatty(::fileno(err)) == 1) {}

void CliView::setOutput(bool quiet, bool json) {
    quiet_ = quiet;
    json_ = json;
    statusStream_ = json ? err_ : out_;
}

void CliView::printText(std::FILE* stream, const std::string& text, Encoding encoding) {
    endProgressLine();
    // Part of a text may come from the unit (its version text): it must not drive the
    // terminal, and its 8-bit characters are Latin-1.
    const std::string shown = encoding == Encoding::Latin1 ? terminal_.fromLatin1(text)
                                                           : TerminalText::escapeControls(text);
    std::fputs(shown.c_str(), stream);
    if (shown.empty() || shown.back() != '\n')
        std::fputc('\n', stream);
    std::fflush(stream);
}

void CliView::notice(const std::string& text) {
    printText(err_, kNoticePrefix + text, Encoding::Own);
}

void CliView::setStatusDetail(const std::string& detail) {
    if (!detail.empty())
        notice(detail);
}

void CliView::info(const std::string& text) {
    if (!quiet_)
        notice(text);
}

void CliView::printLine(const std::string& text) {
    endProgressLine();
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void CliView::printResult() {
    for (const int id : {ctl::StatusLine, ctl::ConnectionLine}) {
        const std::string shown = text(id);
        if (!shown.empty())
            printText(out_, shown, Encoding::Latin1);
    }
}

void CliView::watch(const SessionState& state, const std::string& currentFile, const Clock& clock) {
    state_ = &state;
    currentFile_ = &currentFile;
    clock_ = &clock;
}

void CliView::startTask(CliTask task, std::string file) {
    endTask();
    task_ = task;
    taskFile_ = std::move(file);
    run_ = {};
    imageSeen_ = false;
}

void CliView::endTask() {
    endProgressLine();
    run_.active = false;
}

void CliView::setText(int id, const std::string& text) {
    std::string& current = texts_[id];
    const bool changed = current != text;
    current = text;
    // An emptied line has nothing to show.
    if (changed && !text.empty() && !quiet_ && (id == ctl::StatusLine || id == ctl::ConnectionLine))
        printText(statusStream_, text, Encoding::Latin1);
}

std::string CliView::text(int id) const {
    const auto it = texts_.find(id);
    return it == texts_.end() ? std::string() : it->second;
}

bool CliView::isEnabled(int id) const {
    const auto it = enabled_.find(id);
    return it != enabled_.end() && it->second;
}

bool CliView::isVisible(int id) const {
    const auto it = visible_.find(id);
    return it == visible_.end() || it->second;
}

int CliView::selection(int listId) const {
    const auto it = selection_.find(listId);
    return it == selection_.end() ? -1 : it->second;
}

bool CliView::isChecked(int id) const {
    const auto it = checked_.find(id);
    return it != checked_.end() && it->second;
}

// --- progress -----------------------------------------------------------------------------

void CliView::waitStarted(uint32_t ms) {
    nextRunIsWait_ = true;
    pauseStarted(ms);
}

void CliView::pauseStarted(uint32_t ms) {
    if (clock_ != nullptr)
        waitEndsUs_ = clock_->nowUs() + int64_t{ms} * 1000;
}

void CliView::setProgressRange(int, int high) {
    progressHigh_ = high;
    waitRunning_ = nextRunIsWait_;
    nextRunIsWait_ = false;
    // Only a transfer command reports its images (and, on a terminal, its waits).
    if (task_ != CliTask::Transfer || state_ == nullptr || clock_ == nullptr || quiet_)
        return;
    endProgressLine();
    run_ = {};
    run_.active = !waitRunning_;
    run_.startUs = clock_->nowUs();
    if (waitRunning_)
        return;
    run_.name = currentFile_ != nullptr && !currentFile_->empty() ? *currentFile_ : kUnnamedImage;
    if (!imageSeen_) {
        imageSeen_ = true;
        info(kKeepConnected);
    }
    if (!errIsTerminal_) {
        std::fprintf(err_, "%s: sending %u bytes\n", run_.name.c_str(),
                     state_->m_Command.g_ProgressTotal);
        std::fflush(err_);
    }
}

void CliView::repaintNow() {
    if (quiet_)
        return;
    if (waitRunning_) {
        showWaitProgress();
    } else if (task_ == CliTask::Transfer) {
        showImageProgress();
    } else if (task_ == CliTask::SaveSettings || task_ == CliTask::RestoreSettings) {
        showSettingsProgress();
    }
}

void CliView::showWaitProgress() {
    if (state_ == nullptr)
        return;
    const uint32_t done = state_->m_Command.g_ProgressDone;
    const uint32_t total = state_->m_Command.g_ProgressTotal;
    // A wait ends with a full bar once its time is counted (the last slice is not).
    if (progressPos_ >= static_cast<int>(kFullBar) && done + kSliceMs >= total) {
        waitRunning_ = false;
        endProgressLine();
        return;
    }
    if (errIsTerminal_ && task_ == CliTask::Transfer) {
        const uint32_t left = total > done ? total - done : 0;
        drawProgressLine("waiting: " + std::to_string(percentOf(done, total)) + "%, " +
                         duration((left + 999) / 1000) + " left");
    }
}

std::string CliView::imageProgressLine(uint32_t done, uint32_t total) const {
    std::string line = run_.name + ": " + std::to_string(percentOf(done, total)) + "%";
    const int64_t elapsedUs = clock_->nowUs() - run_.startUs;
    if (done == 0 || elapsedUs <= 0)
        return line;
    const uint64_t rate = uint64_t{done} * 1'000'000 / static_cast<uint64_t>(elapsedUs);
    const uint64_t left = total > done ? total - done : 0;
    const int64_t secondsLeft =
        static_cast<int64_t>(left * static_cast<uint64_t>(elapsedUs) / done / 1'000'000);
    return line + ", " + std::to_string(rate) + " B/s, " + duration(secondsLeft) + " left";
}

void CliView::showImageProgress() {
    if (!run_.active || state_ == nullptr)
        return;
    const uint32_t done = state_->m_Command.g_ProgressDone;
    const uint32_t total = state_->m_Command.g_ProgressTotal;
    if (errIsTerminal_) {
        // Only a packet moves the line: a repaint between images (a status text closed the
        // line) must not draw the finished image again.
        if (run_.drawnDone != done)
            drawProgressLine(imageProgressLine(done, total));
        run_.drawnDone = done;
        return;
    }
    const int percent = percentOf(done, total);
    if (percent / kPercentStep > std::max(run_.shownPercent, 0) / kPercentStep) {
        run_.shownPercent = percent;
        std::fprintf(err_, "%s\n", imageProgressLine(done, total).c_str());
        std::fflush(err_);
    }
}

void CliView::showSettingsProgress() {
    // The settings commands count their steps on the bar as it stands (1 to 100 until the
    // first wait of the run, 1 to 1000 after it), with 1000 as their end.
    const int percent =
        progressHigh_ <= 0 ? 0 : std::clamp(progressPos_ * 100 / progressHigh_, 0, 100);
    if (percent < run_.shownPercent)
        run_.shownPercent = -1;  // the bar was set back: a new pass
    if (errIsTerminal_) {
        drawProgressLine("settings: " + std::to_string(percent) + "%");
        return;
    }
    if (percent / kPercentStep > std::max(run_.shownPercent, 0) / kPercentStep) {
        run_.shownPercent = percent;
        std::fprintf(err_, "settings: %d%%\n", percent);
        std::fflush(err_);
    }
}

void CliView::drawProgressLine(const std::string& line) {
    if (line == drawnLine_)
        return;
    drawnLine_ = line;
    std::fprintf(err_, "%s%s", kRedraw, line.c_str());
    std::fflush(err_);
}

void CliView::endProgressLine() {
    if (drawnLine_.empty())
        return;
    drawnLine_.clear();
    std::fputc('\n', err_);
    std::fflush(err_);
}

// --- message boxes and file dialogs -------------------------------------------------------

View::Answer CliView::frameworkMessageBox(const std::string& text, Buttons buttons, Icon) {
    if (buttons == Buttons::OkCancel && exitSignal_ != 0)
        return answerExitQuestion(text);
    printText(err_, text, Encoding::Latin1);
    // No one is there to agree: a question is answered with the choice that changes nothing.
    return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
}

void CliView::windowMessageBox(const std::string& text) {
    printText(err_, text, Encoding::Latin1);
}

std::optional<std::string> CliView::nextFileAnswer() {
    if (fileAnswers_.empty())
        return std::nullopt;
    std::string path = std::move(fileAnswers_.front());
    fileAnswers_.pop_front();
    return path;
}

std::optional<std::string> CliView::openFileDialog(const FileDialogRequest&) {
    return nextFileAnswer();
}

std::optional<std::string> CliView::saveFileDialog(const FileDialogRequest&) {
    // The user named the file on the command line: it is used exactly as named (no default
    // extension is added), and the dialog's question before replacing an existing file
    // (confirmOverwrite) counts as answered yes.
    return nextFileAnswer();
}

void CliView::showAbout(const std::string& versionLine, const std::string& noticeLine,
                        const std::string& makerLine) {
    for (const std::string* line : {&versionLine, &noticeLine, &makerLine})
        printText(out_, *line, Encoding::Latin1);
}

void CliView::runModal(DialogEvents& events) {
    closed_ = false;
    events_ = &events;
    if (!events.OnInitDialog())
        return;
    if (session_)
        exitStatus_ = session_(events, *this);
}

// --- Exit by signal -----------------------------------------------------------------------

bool CliView::dispatchPendingEvent() {
    const int signal = CliSignals::Take();
    if (signal == 0)
        return false;
    serveSignal(signal);
    return true;
}

bool CliView::transferUnderWay() const {
    return task_ == CliTask::Transfer || (state_ != nullptr && state_->m_Command.g_DownloadActive);
}

bool CliView::endsInOrder() const {
    return transferUnderWay() || task_ == CliTask::SaveSettings ||
           task_ == CliTask::RestoreSettings;
}

void CliView::serveSignal(int signal) {
    endProgressLine();
    if (exitAccepted_) {
        // A transfer must not be cut between packets, and a settings command must put back
        // what it switched on the unit: each stops at its next step by itself.
        if (endsInOrder()) {
            printStoppingNotice();
            return;
        }
        // Connect has nothing to put back: the user asked twice, so stop now.
        throw CliInterrupted{signal};
    }
    if (events_ == nullptr)
        throw CliInterrupted{signal};
    exitSignal_ = signal;
    closed_ = false;
    events_->OnCancel();
    exitSignal_ = 0;
    exitAccepted_ = closed_;
    if (exitAccepted_) {
        printStoppingNotice();
    } else {
        notice("the transfer goes on.");
    }
}

void CliView::printStoppingNotice() {
    std::string text = "stopping after the current step";
    // The wait or pause under way runs out first, whichever kind it is; nothing new starts
    // after it.
    const int64_t leftUs = clock_ != nullptr ? waitEndsUs_ - clock_->nowUs() : 0;
    if (leftUs > 0) {
        text += " (the wait under way ends in about " +
                std::to_string((leftUs + 999'999) / 1'000'000) + " s)";
    } else {
        text += " (a few seconds)";
    }
    if (!endsInOrder())
        text += "; signal again to stop at once";
    notice(text + ".");
}

View::Answer CliView::answerExitQuestion(const std::string& text) {
    // Only an interrupt typed at a terminal has someone there to answer; a SIGTERM or SIGHUP
    // (or an interrupt without a terminal) is the answer itself.
    if (exitSignal_ != SIGINT || questionFd_ < 0)
        return Answer::Ok;
    printText(err_, text, Encoding::Latin1);
    for (;;) {
        std::fputs("Abort? [y/n] ", err_);
        std::fflush(err_);
        std::string line;
        for (;;) {
            if (CliSignals::Take() != 0) {
                // Asked again while the question is open: that is a yes.
                std::fputc('\n', err_);
                return Answer::Ok;
            }
            pollfd input{questionFd_, POLLIN, 0};
            if (::poll(&input, 1, kQuestionPollMs) <= 0)
                continue;
            char c = 0;
            const ssize_t n = ::read(questionFd_, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return Answer::Cancel;  // the terminal is gone: no one agreed
            if (c == '\n')
                break;
            line += c;
        }
        if (line == "y" || line == "Y")
            return Answer::Ok;
        if (line == "n" || line == "N")
            return Answer::Cancel;
    }
}
