#pragma once
#include <cstdint>
#include <string>

#include "support/UserPrompts.h"

// What a command reports while it runs, to whichever front end started it: the window shows it
// in its controls, qor-cli on the terminal, a test records it. One observer per running
// command; every call comes on the command's own thread, in the order things happen.
//
// Where the next image of a command goes, as far as the command knows it: the front panel, or
// a board once the roll call has told which images the boards take (this image's place among
// them and the slot of its board, both counted from 1).
struct ImageTarget {
    enum class Part { Unknown, FrontPanel, Board };
    Part part = Part::Unknown;
    int index = 0;
    int count = 0;
    int slot = 0;
};

// Texts are the program's 8-bit (Latin-1) texts; each front end converts them at its edge.
// Amounts are in image bytes (the bytes an image puts into the unit's memory, not the length
// of its HEX text) or in milliseconds, so a front end can show a true rate and a time left.
class CommandObserver : public UserPrompts {
  public:
    virtual ~CommandObserver() = default;

    // The status line and the connection line took a new text.
    virtual void statusText(const std::string& text) = 0;
    virtual void connectionText(const std::string& text) = 0;
    // A line of detail under the status line (why the port did not open, why an upgrade whose
    // images went in failed all the same); the next status text replaces both.
    virtual void statusDetail(const std::string& detail) = 0;

    // Where the next image goes, said just before it starts (imageStarted follows); a front end
    // that shows no steps need not take it.
    virtual void imageTarget(const ImageTarget& target) { (void)target; }
    // An image starts going to the unit: its file name as the bundle names it (converter
    // images too) and the image bytes it will send.
    virtual void imageStarted(const std::string& name, uint32_t imageBytes) = 0;
    // Image bytes sent so far of the image under way (never more than imageBytes).
    virtual void imageProgress(uint32_t doneBytes) = 0;
    // The image under way ended: sent is false when it failed or was stopped.
    virtual void imageEnded(bool sent) = 0;

    // A wait with the progress bar begins (the unit restarting, a board leaving its
    // bootloader): what is waited for, in a few words, and how long.
    virtual void waitStarted(const std::string& what, uint32_t ms) = 0;
    // Milliseconds of the wait under way that have passed.
    virtual void waitProgress(uint32_t doneMs) = 0;
    // A pause of ms milliseconds without the bar (the waits between exchanges).
    virtual void pauseStarted(uint32_t ms) = 0;
    // A command counted in steps rather than bytes (save, restore): percent of its steps.
    virtual void stepProgress(int percent) = 0;

    // The retry count behind label 1012 changed ("Retries: %u (WBAD)").
    virtual void retries(uint32_t wbadCount) = 0;

    // Message boxes: the framework's (titled with the program's name) and the main dialog's
    // own (titled "Veltra Digital Downloader", OK, no icon). A front end without a person to
    // ask answers as its own rules say.
    PromptAnswer messageBox(const std::string& text, PromptButtons buttons,
                            PromptIcon icon) override = 0;
    virtual void windowMessageBox(const std::string& text) = 0;
    // Exit was asked for while the command runs: true when the command is to stop. question
    // is the text the window asks with.
    virtual bool confirmStop(const std::string& question) = 0;

    // A fault at start-up the program runs on through: by default a line of detail.
    void startupNotice(const std::string& text) override { statusDetail(text); }

    // Serves one pending event of the front end (a button, a signal); true when there was one.
    // The command calls it between exchanges and in its waits.
    virtual bool dispatchPendingEvent() = 0;
};
