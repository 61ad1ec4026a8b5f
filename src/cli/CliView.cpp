#include "cli/CliView.h"

void CliView::printText(std::FILE* stream, const std::string& text) {
    // Part of a text may come from the unit (its version text): control characters other
    // than line breaks and tabs are shown as \xNN, so the unit cannot drive the terminal.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) {
            std::fprintf(stream, "\\x%02X", byte);
        } else {
            std::fputc(c, stream);
        }
    }
    if (text.empty() || text.back() != '\n')
        std::fputc('\n', stream);
    std::fflush(stream);
}

void CliView::setText(int id, const std::string& text) {
    std::string& current = texts_[id];
    const bool changed = current != text;
    current = text;
    // An emptied line has nothing to show.
    if (changed && !text.empty() && (id == ctl::StatusLine || id == ctl::ConnectionLine))
        printText(out_, text);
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

View::Answer CliView::frameworkMessageBox(const std::string& text, Buttons buttons, Icon) {
    printText(err_, text);
    // No one is there to agree: a question is answered with the choice that changes nothing.
    return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
}

void CliView::windowMessageBox(const std::string& text) {
    printText(err_, text);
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
    return nextFileAnswer();
}

void CliView::showAbout(const std::string& versionLine, const std::string& noticeLine,
                        const std::string& makerLine) {
    for (const std::string* line : {&versionLine, &noticeLine, &makerLine})
        printText(out_, *line);
}

void CliView::runModal(DialogEvents& events) {
    closed_ = false;
    if (!events.OnInitDialog())
        return;
    if (session_)
        exitStatus_ = session_(events, *this);
}
