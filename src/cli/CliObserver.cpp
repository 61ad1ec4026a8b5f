#include "cli/CliObserver.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "cli/CliSignals.h"
#include "support/Clock.h"
#include "support/Progress.h"

namespace {

constexpr const char* kNoticePrefix = "qor-cli: ";
// Redraws the terminal line in place: back to its start, clear to its end.
constexpr const char* kRedraw = "\r\x1b[K";
// Shown once per command, before the first image goes out.
constexpr const char* kKeepConnected =
    "keep the unit switched on and connected until this command ends.";
// A name for an image that came without one.
constexpr const char* kUnnamedImage = "image";
constexpr const char* kCut = "...";
constexpr int kPercentStep = 10;  // plain lines: one per this many percent
// How often the Exit question looks for a second signal while the user thinks.
constexpr int kQuestionPollMs = 100;
constexpr int64_t kUsPerSecond = 1'000'000;
constexpr unsigned char kUtf8ContinuationMask = 0xC0;
constexpr unsigned char kUtf8Continuation = 0x80;

std::string rate(uint64_t bytes, int64_t us) {
    return std::to_string(bytes * kUsPerSecond / static_cast<uint64_t>(us)) + " B/s";
}

std::string plural(int count, const char* one) {
    return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

int terminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

}  // namespace

CliObserver::CliObserver(std::FILE* out, std::FILE* err, const Clock& clock, std::string codeset)
    : out_(out), err_(err), clock_(clock), statusStream_(out), terminal_(std::move(codeset)) {
    if (::isatty(::fileno(err)) == 1) {
        const int fd = ::fileno(err);
        columns_ = [fd] { return terminalColumns(fd); };
    }
}

void CliObserver::setOutput(bool quiet, bool json) {
    quiet_ = quiet;
    json_ = json;
    statusStream_ = json ? err_ : out_;
}

void CliObserver::setTerminalWidth(std::function<int()> columns) {
    columns_ = std::move(columns);
}

// --- texts --------------------------------------------------------------------------------

void CliObserver::printText(std::FILE* stream, const std::string& text, Encoding encoding) {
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

void CliObserver::notice(const std::string& text) {
    printText(err_, kNoticePrefix + text, Encoding::Own);
}

void CliObserver::info(const std::string& text) {
    if (!quiet_)
        notice(text);
}

void CliObserver::printLine(const std::string& text) {
    endProgressLine();
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void CliObserver::printResult() {
    for (const std::string* shown : {&status_, &connection_}) {
        if (!shown->empty())
            printText(out_, *shown, Encoding::Latin1);
    }
}

void CliObserver::showStatus(std::string& current, const std::string& text) {
    const bool changed = current != text;
    current = text;
    // An emptied line has nothing to show.
    if (changed && !text.empty() && !quiet_)
        printText(statusStream_, text, Encoding::Latin1);
}

void CliObserver::statusText(const std::string& text) {
    showStatus(status_, text);
}

void CliObserver::connectionText(const std::string& text) {
    showStatus(connection_, text);
}

void CliObserver::statusDetail(const std::string& detail) {
    // The detail may name a file: the program's own text, the file system's bytes kept.
    if (!detail.empty())
        notice(detail);
}

// --- tasks --------------------------------------------------------------------------------

void CliObserver::startTask(CliTask task, std::string file) {
    endTask();
    task_ = task;
    taskFile_ = std::move(file);
    transfer_ = {};
    wait_ = {};
    settingsShownPercent_ = -1;
}

void CliObserver::endTask() {
    if (image_.active)
        imageEnded(false);
    endProgressLine();
    wait_.active = false;
    if (transfer_.started > 0 && !quiet_)
        printSummary();
    transfer_ = {};
}

void CliObserver::printSummary() {
    // The time is the images' own, not the waits between them, so the rate is the line's.
    std::string line =
        "sent " +
        (transfer_.sent == transfer_.started
             ? plural(transfer_.sent, "image")
             : std::to_string(transfer_.sent) + " of " + plural(transfer_.started, "image")) +
        ", " + std::to_string(transfer_.bytes) + " bytes in " +
        MinutesAndSeconds((transfer_.sendingUs + kUsPerSecond / 2) / kUsPerSecond);
    if (transfer_.sendingUs > 0)
        line += " (" + rate(transfer_.bytes, transfer_.sendingUs) + " average)";
    std::fprintf(err_, "%s\n", line.c_str());
    std::fflush(err_);
}

// --- images -------------------------------------------------------------------------------

void CliObserver::imageStarted(const std::string& name, uint32_t imageBytes) {
    if (image_.active)
        imageEnded(false);
    endProgressLine();
    wait_.active = false;
    image_ = {};
    image_.active = true;
    // The bundle names the image: its bytes are kept, but they must not drive the terminal.
    image_.name = name.empty() ? kUnnamedImage : TerminalText::escapeControls(name);
    image_.total = imageBytes;
    image_.startUs = clock_.nowUs();
    ++transfer_.started;
    if (quiet_)
        return;
    if (transfer_.started == 1)
        info(kKeepConnected);
    if (!errIsTerminal())
        plainLine(image_.name + ": sending " + std::to_string(imageBytes) + " bytes");
}

void CliObserver::imageProgress(uint32_t doneBytes) {
    if (!image_.active)
        return;
    const uint32_t done = std::min(doneBytes, image_.total);
    // Only new bytes move the line: a repaint of the same amount draws nothing again.
    if (image_.drawn && done == image_.done)
        return;
    image_.done = done;
    image_.drawn = true;
    if (quiet_)
        return;
    if (errIsTerminal()) {
        drawProgressLine(imageLine());
        return;
    }
    const int percent = ProgressPercent(done, image_.total);
    if (percent / kPercentStep > std::max(image_.shownPercent, 0) / kPercentStep) {
        image_.shownPercent = percent;
        plainLine(imageLine());
    }
}

void CliObserver::imageEnded(bool sent) {
    if (!image_.active)
        return;
    image_.active = false;
    if (sent)
        ++transfer_.sent;
    // A sent image is all in the unit, whether or not its last packet was reported.
    transfer_.bytes += sent ? image_.total : image_.done;
    transfer_.sendingUs += clock_.nowUs() - image_.startUs;
    endProgressLine();
}

std::string CliObserver::imageLine() const {
    const std::string percent = std::to_string(ProgressPercent(image_.done, image_.total)) + "%";
    const int64_t elapsedUs = clock_.nowUs() - image_.startUs;
    std::string speed;
    std::string left;
    if (const int64_t seconds = SecondsLeftAtRate(image_.done, image_.total, elapsedUs);
        seconds >= 0) {
        speed = rate(image_.done, elapsedUs);
        left = MinutesAndSeconds(seconds) + " left";
    }
    const std::string tail = ": " + percent;
    if (speed.empty())
        return fit({image_.name + tail}, image_.name, tail);
    // Narrower: the time left says more than the rate, the percent more than either; the
    // name is cut last.
    return fit({image_.name + tail + ", " + speed + ", " + left, image_.name + tail + ", " + left,
                image_.name + tail},
               image_.name, tail);
}

std::string CliObserver::fit(std::initializer_list<std::string> lines, const std::string& cut,
                             const std::string& tail) const {
    const size_t columns = usableColumns();
    if (columns == 0)
        return *lines.begin();
    for (const std::string& line : lines) {
        if (columnsOf(line) <= columns)
            return line;
    }
    const size_t marker = std::string_view(kCut).size();
    if (columns > tail.size() + marker)
        return cutToColumns(cut, columns - tail.size() - marker) + kCut + tail;
    return cutToColumns(cut + tail, columns);
}

// --- waits and steps ----------------------------------------------------------------------

void CliObserver::waitStarted(const std::string& what, uint32_t ms) {
    endProgressLine();
    wait_ = {true, terminal_.fromLatin1(what), ms, 0};
    pauseStarted(ms);
}

void CliObserver::waitProgress(uint32_t doneMs) {
    if (!wait_.active)
        return;
    wait_.done = std::min(doneMs, wait_.ms);
    if (wait_.done >= wait_.ms) {
        wait_.active = false;
        endProgressLine();
        return;
    }
    // A wait is worth a line only where it is redrawn, and only in a transfer (Connect's
    // waits are short and say what they are through the status texts).
    if (!quiet_ && errIsTerminal() && task_ == CliTask::Transfer)
        drawProgressLine(waitLine());
}

std::string CliObserver::waitLine() const {
    const std::string percent = ": " + std::to_string(ProgressPercent(wait_.done, wait_.ms)) + "%";
    const std::string left =
        ", " + MinutesAndSeconds(WaitSecondsLeft(wait_.done, wait_.ms)) + " left";
    const std::string waiting = "waiting";
    if (wait_.what.empty())
        return fit({waiting + percent + left, waiting + percent}, waiting, percent);
    // The workflows name their waits as the window's detail line shows them ("Waiting for the
    // unit to restart"); a narrow terminal keeps the percent and the time left before the name.
    return fit({wait_.what + percent + left, waiting + percent + left, waiting + percent}, waiting,
               percent);
}

void CliObserver::pauseStarted(uint32_t ms) {
    waitEndsUs_ = clock_.nowUs() + int64_t{ms} * 1000;
}

void CliObserver::stepProgress(int percent) {
    if (quiet_ || (task_ != CliTask::SaveSettings && task_ != CliTask::RestoreSettings))
        return;
    percent = std::clamp(percent, 0, 100);
    if (percent < settingsShownPercent_)
        settingsShownPercent_ = -1;  // set back: a new pass
    const std::string label = "settings";
    const std::string tail = ": " + std::to_string(percent) + "%";
    const std::string line = label + tail;
    if (errIsTerminal()) {
        drawProgressLine(fit({line}, label, tail));
        return;
    }
    if (percent / kPercentStep > std::max(settingsShownPercent_, 0) / kPercentStep) {
        settingsShownPercent_ = percent;
        plainLine(line);
    }
}

// --- the progress line --------------------------------------------------------------------

void CliObserver::plainLine(const std::string& line) {
    std::fprintf(err_, "%s\n", line.c_str());
    std::fflush(err_);
}

size_t CliObserver::usableColumns() const {
    if (!columns_)
        return 0;
    const int columns = columns_();
    if (columns <= 0)
        return 0;
    // The last column is left free: a line that reaches it makes some terminals wrap at once,
    // and the redraw would then clear only the new row.
    return static_cast<size_t>(std::max(columns - 1, 1));
}

size_t CliObserver::columnsOf(const std::string& text) const {
    if (!terminal_.isUtf8())
        return text.size();
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & kUtf8ContinuationMask) != kUtf8Continuation;
    }));
}

std::string CliObserver::cutToColumns(const std::string& text, size_t columns) const {
    size_t shown = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool starts = !terminal_.isUtf8() || (static_cast<unsigned char>(text[i]) &
                                                    kUtf8ContinuationMask) != kUtf8Continuation;
        if (starts && shown++ == columns)
            return text.substr(0, i);
    }
    return text;
}

void CliObserver::drawProgressLine(const std::string& line) {
    if (lineOpen_ && line == drawnLine_)
        return;
    const size_t columns = usableColumns();
    // The terminal became narrower than the line it shows: it has cut or rewrapped that line,
    // and a redraw in place would clear only its last row. It stays as it is; the line goes
    // on below it.
    if (lineOpen_ && columns != 0 && drawnColumns_ > columns)
        endProgressLine();
    lineOpen_ = true;
    drawnLine_ = line;
    drawnColumns_ = columnsOf(line);
    std::fprintf(err_, "%s%s", kRedraw, line.c_str());
    std::fflush(err_);
}

void CliObserver::endProgressLine() {
    if (!lineOpen_)
        return;
    lineOpen_ = false;
    drawnLine_.clear();
    drawnColumns_ = 0;
    std::fputc('\n', err_);
    std::fflush(err_);
}

// --- message boxes ------------------------------------------------------------------------

PromptAnswer CliObserver::messageBox(const std::string& text, PromptButtons buttons, PromptIcon) {
    if (buttons == PromptButtons::OkCancel && exitSignal_ != 0)
        return answerExitQuestion(text) ? PromptAnswer::Ok : PromptAnswer::Cancel;
    printText(err_, text, Encoding::Latin1);
    // No one is there to agree: a question is answered with the choice that changes nothing.
    return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Cancel;
}

void CliObserver::windowMessageBox(const std::string& text) {
    printText(err_, text, Encoding::Latin1);
}

bool CliObserver::confirmStop(const std::string& question) {
    return answerExitQuestion(question);
}

// --- Exit by signal -----------------------------------------------------------------------

bool CliObserver::dispatchPendingEvent() {
    const int signal = CliSignals::Take();
    if (signal == 0)
        return false;
    serveSignal(signal);
    return true;
}

bool CliObserver::endsInOrder() const {
    return task_ == CliTask::Transfer || image_.active || task_ == CliTask::SaveSettings ||
           task_ == CliTask::RestoreSettings;
}

void CliObserver::serveSignal(int signal) {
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
    if (!stop_)
        throw CliInterrupted{signal};
    exitSignal_ = signal;
    bool accepted = false;
    try {
        accepted = stop_();
    } catch (...) {
        exitSignal_ = 0;
        throw;
    }
    exitSignal_ = 0;
    exitAccepted_ = accepted;
    if (exitAccepted_) {
        printStoppingNotice();
    } else {
        notice("the transfer goes on.");
    }
}

void CliObserver::printStoppingNotice() {
    std::string text = "stopping after the current step";
    // The wait or pause under way runs out first, whichever kind it is; nothing new starts
    // after it.
    const int64_t leftUs = waitEndsUs_ - clock_.nowUs();
    if (leftUs > 0) {
        text += " (the wait under way ends in about " +
                std::to_string((leftUs + kUsPerSecond - 1) / kUsPerSecond) + " s)";
    } else {
        text += " (a few seconds)";
    }
    if (!endsInOrder())
        text += "; signal again to stop at once";
    notice(text + ".");
}

bool CliObserver::answerExitQuestion(const std::string& text) {
    // Only an interrupt typed at a terminal has someone there to answer; a SIGTERM or SIGHUP
    // (or an interrupt without a terminal) is the answer itself, and so is a stop the run
    // asked for without a signal.
    if (exitSignal_ != SIGINT || questionFd_ < 0)
        return true;
    printText(err_, text, Encoding::Latin1);
    for (;;) {
        std::fputs("Abort? [y/n] ", err_);
        std::fflush(err_);
        std::string line;
        for (;;) {
            if (CliSignals::Take() != 0) {
                // Asked again while the question is open: that is a yes.
                std::fputc('\n', err_);
                return true;
            }
            pollfd input{questionFd_, POLLIN, 0};
            if (::poll(&input, 1, kQuestionPollMs) <= 0)
                continue;
            char c = 0;
            const ssize_t n = ::read(questionFd_, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;  // the terminal is gone: no one agreed
            if (c == '\n')
                break;
            line += c;
        }
        if (line == "y" || line == "Y")
            return true;
        if (line == "n" || line == "N")
            return false;
    }
}
