#include "app/ViewObserver.h"

#include <cstdio>

#include "support/Progress.h"

namespace {
constexpr const char* kRetriesFormat = "Retries: %u (WBAD)";
constexpr uint32_t kPercent = 100;
}  // namespace

void ViewObserver::showPosition(uint32_t position) {
    window_.setProgressPos(static_cast<int>(position));
    window_.repaintNow();
}

void ViewObserver::statusText(const std::string& text) {
    window_.setText(ctl::StatusLine, text);
}

void ViewObserver::connectionText(const std::string& text) {
    window_.setText(ctl::ConnectionLine, text);
}

void ViewObserver::statusDetail(const std::string& detail) {
    window_.setStatusDetail(detail);
}

// The bar of an image follows the file's bytes as the transfer engine counts them
// (WorkflowHost::UpdateProgress); the image bytes are for front ends that show a rate.
void ViewObserver::imageStarted(const std::string&, uint32_t) {}

void ViewObserver::imageProgress(uint32_t) {}

void ViewObserver::imageEnded(bool) {}

void ViewObserver::waitStarted(const std::string&, uint32_t ms) {
    progressOf_ = ms;
    window_.waitStarted(ms);
    window_.setProgressRange(1, static_cast<int>(kProgressFull));
}

void ViewObserver::waitProgress(uint32_t doneMs) {
    // The end of a wait fills the bar, whatever the scale's rounding gives.
    showPosition(doneMs >= progressOf_ ? kProgressFull : ProgressPosition(doneMs, progressOf_));
}

void ViewObserver::pauseStarted(uint32_t ms) {
    window_.pauseStarted(ms);
}

void ViewObserver::stepProgress(int percent) {
    showPosition(static_cast<uint32_t>(percent) * kProgressFull / kPercent);
}

void ViewObserver::retries(uint32_t wbadCount) {
    char text[48];
    std::snprintf(text, sizeof text, kRetriesFormat, wbadCount);
    window_.setText(ctl::RetriesLabel, text);
}

PromptAnswer ViewObserver::messageBox(const std::string& text, PromptButtons buttons,
                                      PromptIcon icon) {
    return window_.frameworkMessageBox(text, buttons, icon);
}

void ViewObserver::windowMessageBox(const std::string& text) {
    window_.windowMessageBox(text);
}

bool ViewObserver::confirmStop(const std::string& question) {
    return window_.frameworkMessageBox(question, PromptButtons::OkCancel, PromptIcon::Default) ==
           PromptAnswer::Ok;
}

bool ViewObserver::dispatchPendingEvent() {
    return window_.dispatchPendingEvent();
}
