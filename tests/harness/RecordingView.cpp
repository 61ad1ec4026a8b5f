/*
 * Stands in for the window while a workflow runs: setters store state and log what was shown, and
 * dialogs take their answers from queues. Events wait in pending_ until dispatchPendingEvent finds
 * them due by the clock. Those from whenStatus wait in onStatus_ first, and setText moves them
 * over when their status text appears.
 */
#include "harness/RecordingView.h"

#include <algorithm>

void RecordingView::setText(int id, const std::string& text) {
    texts_[id] = text;
    if (id == ctl::StatusLine) {
        statusTexts.push_back(text);
        statusDetail.clear();  // as the window does
        for (auto it = onStatus_.begin(); it != onStatus_.end(); ++it) {
            // nth counts down only when the text matches: with nth 1 the first showing lowers it
            // to 0 and the second fires. The event is queued, not run inside setText.
            if (it->text == text && it->nth-- == 0) {
                pending_.push_back({clock_.nowUs(), std::move(it->event)});
                // The erase invalidates the iterator, so the loop must stop here. One showing
                // therefore fires one event at most, and entries after it do not count that
                // showing.
                onStatus_.erase(it);
                break;
            }
        }
    }
    if (id == ctl::ConnectionLine)
        connectionTexts.push_back(text);
}

std::string RecordingView::text(int id) const {
    auto it = texts_.find(id);
    return it == texts_.end() ? std::string() : it->second;
}

// A control that was never set counts as enabled, and likewise as visible, but as unchecked in
// isChecked.
bool RecordingView::isEnabled(int id) const {
    auto it = enabled_.find(id);
    return it == enabled_.end() ? true : it->second;
}

bool RecordingView::isVisible(int id) const {
    auto it = visible_.find(id);
    return it == visible_.end() ? true : it->second;
}

std::vector<int> RecordingView::enabledButtons() const {
    std::vector<int> ids;
    for (int id : {ctl::Connect, ctl::Exit, ctl::SaveSettings, ctl::RestoreSettings, ctl::Upgrade,
                   ctl::RecoverFrontPanel, ctl::UpgradeBoards}) {
        if (isEnabled(id))
            ids.push_back(id);
    }
    return ids;
}

void RecordingView::setProgressRange(int low, int high) {
    range_ = {low, high};
    progressRanges.push_back(range_);
}

void RecordingView::setProgressPos(int pos) {
    progressPos_ = pos;
    progressPositions.push_back(pos);
}

int RecordingView::selection(int listId) const {
    auto it = selection_.find(listId);
    return it == selection_.end() ? -1 : it->second;
}

bool RecordingView::isChecked(int id) const {
    auto it = checked_.find(id);
    return it != checked_.end() && it->second;
}

View::Answer RecordingView::frameworkMessageBox(const std::string& text, Buttons buttons,
                                                Icon icon) {
    messageBoxes.push_back({true, text, buttons, icon});
    // An OK-only box leaves the scripted answers untouched for later questions.
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    // Unscripted, a Yes/No question gets its default button, No.
    if (answers.empty())
        return buttons == Buttons::YesNo ? Answer::Cancel : Answer::Ok;
    Answer answer = answers.front();
    answers.pop_front();
    return answer;
}

void RecordingView::windowMessageBox(const std::string& text) {
    messageBoxes.push_back({false, text, Buttons::Ok, Icon::Default});
}

std::optional<std::string> RecordingView::openFileDialog(const FileDialogRequest& request) {
    fileDialogs.push_back(request);
    if (fileAnswers.empty())
        return std::nullopt;
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

// Open and save dialogs share one answer queue and one log, so answers must be scripted in the
// order the dialogs appear.
std::optional<std::string> RecordingView::saveFileDialog(const FileDialogRequest& request) {
    return openFileDialog(request);
}

void RecordingView::showAbout(const std::string& versionLine, const std::string& noticeLine,
                              const std::string& makerLine) {
    aboutLines = {versionLine, noticeLine, makerLine};
}

bool RecordingView::dispatchPendingEvent() {
    ++dispatchCalls;
    const int64_t now = clock_.nowUs();
    // Takes the first due event in queue order, not the earliest: with events queued for 200 and
    // then 100, a clock at 300 delivers the one for 200 first.
    auto it = std::find_if(pending_.begin(), pending_.end(),
                           [now](const Timed& t) { return t.atUs <= now; });
    if (it == pending_.end())
        return false;
    // The event leaves the list before it runs because it may itself queue events, which could
    // invalidate the iterator.
    auto event = std::move(it->event);
    pending_.erase(it);
    ++dispatched;
    event();
    return true;
}

void RecordingView::runModal(DialogEvents& events) {
    events.OnInitDialog();
    // Steps left over when closed becomes true stay in modalScript. If closed was already true,
    // only OnInitDialog runs.
    while (!closed && !modalScript.empty()) {
        auto step = std::move(modalScript.front());
        // Removed before it runs, so a step can add further steps.
        modalScript.pop_front();
        step(events);
    }
}
